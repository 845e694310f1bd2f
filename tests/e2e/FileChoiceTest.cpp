// The window's file dialogs: each kind of file starts in the folder last used for it, and a name
// typed without a suffix gets its kind's.

#include "window/FileChoice.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each row pairs a path and the chosen filter's text with the name expected back: "hall.v2"
// already has a suffix and keeps it, the "(*)" filter adds nothing, and an empty path stays empty.
TEST(FileChoice, ANameWithoutASuffixTakesTheChosenFiltersOne) {
    const struct {
        const char* path;
        const char* filter;
        const char* expected;
    } cases[] = {
        {"/tmp/winprof", "参数文件 (*.txt)", "/tmp/winprof.txt"},
        {"/tmp/hall.v2", "参数文件 (*.txt)", "/tmp/hall.v2"},
        {"/tmp/report", "CSV 文件 (*.csv)", "/tmp/report.csv"},
        {"/tmp/report", "JSON 文件 (*.json)", "/tmp/report.json"},
        {"/tmp/any", "所有文件 (*)", "/tmp/any"},
        {"", "网页 (*.html)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithSuffix(QString::fromUtf8(c.path), QString::fromUtf8(c.filter)),
                  QString::fromUtf8(c.expected))
            << c.path << " " << c.filter;
}

// Answers the next modal file dialog with `name` typed into it.
void TypeIntoTheNextDialog(const QString& name) {
    // Queued with a zero delay, the answer runs only once the event loop turns inside AskFile's
    // modal dialog, so it must be queued before the call that blocks.
    QTimer::singleShot(0, [name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A failed assertion here returns from the lambda only, leaving the dialog open.
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(name);
        static_cast<QDialog*>(dialog)->accept();
    });
}

TEST(FileChoice, EachKindStartsInItsOwnLastFolderAndAddsItsSuffix) {
    QTemporaryDir profiles;
    QTemporaryDir images;
    ASSERT_TRUE(profiles.isValid() && images.isValid());
    // Fixes the working directory, so the folder a kind falls back to is known below.
    QDir::setCurrent(QDir::tempPath());

    TypeIntoTheNextDialog(profiles.filePath(QStringLiteral("winprof")));
    const QString profile =
        AskFile(nullptr, FileKind::Profile, QFileDialog::AcceptSave, QStringLiteral("保存参数"));
    // The profile kind's ".txt" is added to the typed "winprof".
    EXPECT_EQ(profile, profiles.filePath(QStringLiteral("winprof.txt")));

    TypeIntoTheNextDialog(images.filePath(QStringLiteral("趋势")));
    // The typed name replaces the suggested "趋势图.png" and gets the image kind's ".png".
    EXPECT_EQ(AskFile(nullptr, FileKind::Image, QFileDialog::AcceptSave, QStringLiteral("保存图片"),
                      QStringLiteral("趋势图.png")),
              images.filePath(QStringLiteral("趋势.png")));

    // A dialog answered with nothing chosen remembers nothing.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_TRUE(
        AskFile(nullptr, FileKind::Profile, QFileDialog::AcceptOpen, QStringLiteral("载入参数"))
            .isEmpty());

    const auto startsIn = [](FileKind kind) {
        // The dialog is built and never shown; the unique_ptr deletes it after its folder is read.
        const std::unique_ptr<QFileDialog> dialog(
            MakeFileDialog(nullptr, kind, QFileDialog::AcceptSave, QStringLiteral("x")));
        return QDir(dialog->directory()).absolutePath();
    };
    EXPECT_EQ(startsIn(FileKind::Profile), QDir(profiles.path()).absolutePath());
    EXPECT_EQ(startsIn(FileKind::Image), QDir(images.path()).absolutePath());
    // No Report dialog ran in this test, so it starts in the working directory.
    EXPECT_EQ(startsIn(FileKind::Report), QDir::current().absolutePath()) << "never used";

    // A folder that has gone since: the working directory.
    const QString gone = images.path();
    ASSERT_TRUE(images.remove());
    // Only checks that the removed folder is not offered again.
    EXPECT_NE(startsIn(FileKind::Image), QDir(gone).absolutePath());
}

} // namespace
