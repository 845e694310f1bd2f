// Qt's own texts in the window's language: the text fields' edit menu and the file dialogs of
// 开始记录... and 保存图片 are Chinese whatever the system's locale. A program of its own, since
// the translation, once loaded, holds for the whole process.

#include "window/QtChinese.h"
#include "window/FileChoice.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

QStringList Texts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions)
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

TEST(QtChinese, TheEditMenuAndTheFileDialogAreChinese) {
    ASSERT_TRUE(LoadQtChinese(*qApp)) << "qt6-translations-l10n is not installed";

    QLineEdit field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    EXPECT_EQ(Texts(menu->actions()), (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)",
                                                   "粘贴(&P)", "删除", "全选"}));

    QFileDialog dialog(nullptr, QStringLiteral("开始记录"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    QStringList buttons;
    for (const QPushButton* button :
         dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
        buttons << button->text();
    for (const char* english : {"Look in:", "File name:", "Files of type:"})
        EXPECT_FALSE(labels.contains(QString::fromLatin1(english)))
            << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("文件名称(&N)：")))
        << labels.join('|').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("保存(&S)"))) << buttons.join('|').toStdString();
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
}

// The columns Qt's file system model fills from the system's locale (a folder's type, the dates)
// read Chinese in the window's dialogs too, whatever the system's language.
TEST(QtChinese, TheWindowsFileDialogsNameFoldersAndDatesInChinese) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile file(dir.filePath(QStringLiteral("hall.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QDir::setCurrent(dir.path()); // where a kind never used before starts

    const std::unique_ptr<QFileDialog> dialog(MakeFileDialog(
        nullptr, FileKind::Profile, QFileDialog::AcceptOpen, QStringLiteral("载入参数")));
    EXPECT_EQ(QDir(dialog->directory()), QDir(dir.path()));
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    const QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    QElapsedTimer waited;
    waited.start();
    while (model->rowCount(root) < 2 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(model->rowCount(root), 2);
    QStringList headers;
    for (int column = 0; column < 4; ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"名称", "大小", "类型", "修改日期"}));
    const QRegularExpression date(QStringLiteral("^\\d{4}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}$"));
    for (int row = 0; row < 2; ++row) {
        const QString name = model->index(row, 0, root).data().toString();
        const QString type = model->index(row, 2, root).data().toString();
        EXPECT_EQ(type, name == QLatin1String("sub") ? QStringLiteral("文件夹")
                                                     : QStringLiteral("TXT 文件"))
            << name.toStdString();
        const QString modified = model->index(row, 3, root).data().toString();
        EXPECT_TRUE(date.match(modified).hasMatch()) << modified.toStdString();
    }
}

} // namespace
