// The port and rate lists of a shown window: which user actions are a choice, and what the
// window does with its lists when it goes.

#include "FakeComm.h"
#include "FakeView.h"
#include "window/LinkLabel.h"
#include "window/frmMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Focus only moves in an active window, so the window is shown and activated.
class ShownWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<frmMain>(comm, &boxes);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        comm.calls.clear();
    }

    void TearDown() override { window.reset(); }

    // Replaces the list's text by typing, as a user does.
    void Type(QComboBox* box, const QString& text) {
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->lineEdit()->hasFocus(); }));
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }

    FakeComm comm;
    FakeBoxes boxes;
    std::unique_ptr<frmMain> window;
};

enum class Leave { Tab, ClickElsewhere, Return };

struct TypedCase {
    List list;
    const char* text; // the text of an entry, as typed
    Leave leave;
};

void PrintTo(const TypedCase& c, std::ostream* out) {
    const char* leave[] = {"Tab", "ClickElsewhere", "Return"};
    *out << (c.list == List::Combo1 ? "Combo1 " : "Combo2 ") << c.text << ' '
         << leave[static_cast<int>(c.leave)];
}

class TypedListText : public ShownWindow, public ::testing::WithParamInterface<TypedCase> {};

// Typing an entry's text and leaving the list is no choice: the port is not touched, the
// selection stays where it was and the typed text stays in the list.
TEST_P(TypedListText, IsNoChoice) {
    const TypedCase& c = GetParam();
    QComboBox* box = window->ListBox(c.list);
    const int selected = box->currentIndex();
    const std::string settings = comm.Settings();

    Type(box, QString::fromLatin1(c.text));
    switch (c.leave) {
    case Leave::Tab:
        QTest::keyClick(box->lineEdit(), Qt::Key_Tab);
        ASSERT_FALSE(box->lineEdit()->hasFocus());
        break;
    case Leave::ClickElsewhere: {
        QLineEdit* other = window->FieldEdit(Field::txtStationID);
        QTest::mouseClick(other, Qt::LeftButton);
        other->setFocus(Qt::MouseFocusReason); // offscreen clicks do not move the focus
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
        break;
    }
    case Leave::Return: QTest::keyClick(box->lineEdit(), Qt::Key_Return); break;
    }

    EXPECT_EQ(comm.calls, std::vector<std::string>{});
    EXPECT_EQ(comm.CommPort(), 1);
    EXPECT_EQ(comm.Settings(), settings);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(box->currentIndex(), selected);
    EXPECT_EQ(window->ListText(c.list), c.text);
}

INSTANTIATE_TEST_SUITE_P(Lists, TypedListText,
                         ::testing::Values(TypedCase{List::Combo1, "COM2", Leave::Tab},
                                           TypedCase{List::Combo1, "com7", Leave::ClickElsewhere},
                                           TypedCase{List::Combo1, "COM3", Leave::Return},
                                           TypedCase{List::Combo2, "19200", Leave::Tab},
                                           TypedCase{List::Combo2, "2400", Leave::ClickElsewhere},
                                           TypedCase{List::Combo2, "4800", Leave::Return}));

// Opens the list, moves down `steps` entries with the arrow key and takes the entry with Enter.
void ChooseWithKeys(QComboBox* box, int steps) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    for (int step = 0; step < steps; ++step)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
}

// The keyboard in the open list is a choice, also after text was typed and left.
TEST_F(ShownWindow, ChoosingWithTheKeyboardInTheOpenListSwitches) {
    QComboBox* ports = window->ListBox(List::Combo1);
    Type(ports, QStringLiteral("COM9"));
    QTest::keyClick(ports->lineEdit(), Qt::Key_Tab);
    ports->setCurrentIndex(0); // COM1, quietly: no choice

    ChooseWithKeys(ports, 1);
    EXPECT_EQ(ports->currentText(), "COM2");
    EXPECT_EQ(comm.calls,
              (std::vector<std::string>{"PortOpen=0", "CommPort=2", "Settings=9600,N,8,1",
                                        "PortOpen=1", "RThreshold=1", "InputMode=1"}));

    comm.calls.clear();
    QComboBox* rates = window->ListBox(List::Combo2);
    ChooseWithKeys(rates, 1); // 9600 -> 19200
    EXPECT_EQ(rates->currentText(), "19200");
    EXPECT_EQ(comm.Settings(), "19200,N,8,1");
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_TRUE(boxes.shown.empty());
}

// The window goes while shown, with edited text in a list that has the focus: nothing of the
// window may reach the controller (gone first), and the lists make no choice on the way out.
TEST_F(ShownWindow, DestroyingItWithEditedListTextTouchesNothing) {
    for (List list : {List::Combo2, List::Combo1}) {
        QComboBox* box = window->ListBox(list);
        Type(box, list == List::Combo1 ? QStringLiteral("COM2") : QStringLiteral("2400"));
    }
    ASSERT_TRUE(window->ListBox(List::Combo1)->lineEdit()->hasFocus());

    window.reset();

    EXPECT_EQ(comm.calls, std::vector<std::string>{});
    EXPECT_EQ(comm.CommPort(), 1);
    EXPECT_TRUE(comm.PortOpen());
}

// QWidget's destructor runs after the controller is gone, with every child still in place; it
// hides the window and moves the focus, which can raise the children's signals. None of them
// may reach the controller by then.
TEST_F(ShownWindow, NoControlReachesTheControllerAfterItIsGone) {
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2 + 2 + 3 + kSetButtonCount);
    QComboBox* ports = window->ListBox(List::Combo1);
    QComboBox* rates = window->ListBox(List::Combo2);
    auto* link = window->findChild<LinkLabel*>("lblurl");
    ASSERT_NE(link, nullptr);

    bool raised = false;
    QObject context;
    QObject::connect(window.get(), &QObject::destroyed, &context, [&](QObject* gone) {
        ASSERT_TRUE(gone->findChild<QComboBox*>("Combo1")); // the children are still there
        for (QPushButton* button : buttons)
            button->click();
        emit ports->activated(1);
        emit rates->activated(0);
        emit link->Clicked();
        raised = true;
    });
    window.reset();

    EXPECT_TRUE(raised);
    EXPECT_EQ(comm.calls, std::vector<std::string>{});
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
