// Qt's own texts in the window's language: the text fields' edit menu and the file dialogs of
// 开始记录... and 保存图片 are Chinese whatever the system's locale. A program of its own, since
// the translation, once loaded, holds for the whole process.

#include "window/QtChinese.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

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

} // namespace
