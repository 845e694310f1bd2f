#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

// The kinds of file the window writes and reads: each has its filters, its one suffix and the
// folder its dialog last went to.
enum class FileKind {
    Profile,   // 保存参数... and 载入参数...: .txt
    Report,    // 调试报告...: .html, .csv or .json, as the filter chosen says
    Recording, // 开始记录...: .csv
    Image,     // the trend's 保存图片: .png
};

// A file dialog of the window's, not yet shown: in Chinese (Qt's own texts, the folders' type and
// the dates too), starting in the folder last used for `kind` (this session or an earlier one),
// with `suggestedName` in it, and adding the kind's suffix to a name typed without one. The
// caller owns it.
QFileDialog* MakeFileDialog(QWidget* parent, FileKind kind, QFileDialog::AcceptMode mode,
                            const QString& title, const QString& suggestedName = QString());

// Shows that dialog and waits: the file chosen, with its suffix, or empty when none. The folder
// is remembered for the next dialog of its kind. A save of `kind` Recording does not ask before
// choosing an existing file: the recording appends to it.
QString AskFile(QWidget* parent, FileKind kind, QFileDialog::AcceptMode mode, const QString& title,
                const QString& suggestedName = QString());

// `path` with the suffix of the chosen `filter` ("网页 (*.html)") when its name has none.
QString WithSuffix(const QString& path, const QString& filter);
