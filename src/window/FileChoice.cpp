/*
 * Builds Qt's own file dialogs for four kinds of file, each with its filters, default suffix and a
 * folder remembered in QSettings under "folders/" and the kind's key. AskFile shows one modally,
 * adds the chosen filter's suffix to a saved name without one and stores the chosen file's folder
 * for the next question of that kind. A proxy model gives the dialog's columns Chinese headers and
 * texts.
 */
#include "window/FileChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

namespace {

struct KindDesign {
    const char* key; // where its folder is remembered
    const char* filters;
    const char* suffix; // the suffix of the first filter, added to a name without one
};

KindDesign DesignOf(FileKind kind) {
    switch (kind) {
    case FileKind::Profile: return {"profile", "参数文件 (*.txt);;所有文件 (*)", "txt"};
    case FileKind::Report:
        return {"report", "网页 (*.html);;CSV 文件 (*.csv);;JSON 文件 (*.json)", "html"};
    case FileKind::Recording: return {"recording", "CSV 文件 (*.csv)", "csv"};
    case FileKind::Image: return {"image", "PNG 图片 (*.png)", "png"};
    }
    // Only for a value outside the four kinds: all files, and no suffix added.
    return {"other", "所有文件 (*)", ""};
}

QSettings Settings() { return QSettings(QStringLiteral("px95r72"), QStringLiteral("px95r72")); }

QString FolderKey(FileKind kind) {
    return QStringLiteral("folders/") + QLatin1String(DesignOf(kind).key);
}

// The suffix a filter names first: "html" for "网页 (*.html)"; empty for "所有文件 (*)".
QString FilterSuffix(const QString& filter) {
    // The first "*." followed by letters or digits; a filter with only "*" gives an empty suffix.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    return pattern.match(filter).captured(1);
}

// The columns of Qt's own file dialog in the window's language whatever the system's: the file
// system model names types and writes dates in the system locale, which a Chinese window on an
// English desktop would show in English.
class ChineseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        // Anything that is not display text of a file system model goes through unchanged, so
        // names and icons stay the model's.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        // The file's own row: a column's display text is that column's, not the name.
        const QModelIndex source = mapToSource(index).siblingAtColumn(0);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
        case 1:
            // Folders show no size; files show it in Chinese units through formattedDataSize.
            return files->isDir(source) ? QString()
                                        : chinese.formattedDataSize(files->size(source));
        case 2: {
            if (files->isDir(source))
                return QStringLiteral("文件夹");
            const QString suffix = QFileInfo(files->fileName(source)).suffix();
            // "文件" when there is no suffix, otherwise the upper-cased suffix: "a.csv" gives "CSV
            // 文件".
            return suffix.isEmpty() ? QStringLiteral("文件")
                                    : QStringLiteral("%1 文件").arg(suffix.toUpper());
        }
        case 3:
            return chinese.toString(files->lastModified(source), QStringLiteral("yyyy/M/d H:mm"));
        default: return QIdentityProxyModel::data(index, role);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // Only the four columns of the file system model are renamed; other headers come from the
        // source.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < 4) {
            static const char* const names[] = {"名称", "大小", "类型", "修改日期"};
            return QString::fromUtf8(names[section]);
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

} // namespace

QString WithSuffix(const QString& path, const QString& filter) {
    const QString suffix = FilterSuffix(filter);
    // The path is kept as given when it is empty, the filter names no suffix, or it already has a
    // suffix of any kind: "report" under the CSV filter becomes "report.csv", but "a.txt" under
    // the HTML filter stays "a.txt".
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

QFileDialog* MakeFileDialog(QWidget* parent, FileKind kind, QFileDialog::AcceptMode mode,
                            const QString& title, const QString& suggestedName) {
    const KindDesign design = DesignOf(kind);
    QString folder = Settings().value(FolderKey(kind)).toString();
    // A folder never remembered, or no longer a folder, falls back to the current directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::currentPath();

    auto* dialog = new QFileDialog(parent, title, folder);
    dialog->setAcceptMode(mode);
    // Saving accepts a new name; opening accepts only an existing file.
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                        : QFileDialog::ExistingFile);
    dialog->setNameFilters(QString::fromUtf8(design.filters).split(QStringLiteral(";;")));
    if (mode == QFileDialog::AcceptSave) {
        dialog->setDefaultSuffix(QLatin1String(design.suffix));
        // The report's format is its suffix: the filter chosen gives the one added.
        QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                         [dialog, fallback = QLatin1String(design.suffix)](const QString& filter) {
                             const QString suffix = FilterSuffix(filter);
                             // A filter without a suffix falls back to the kind's own.
                             dialog->setDefaultSuffix(suffix.isEmpty() ? fallback : suffix);
                         });
    }
    // A recording appends to its file, so choosing an existing one asks no overwrite question.
    if (kind == FileKind::Recording)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // The dialog owns the proxy, and the caller owns the dialog.
    dialog->setProxyModel(new ChineseFileColumns(dialog));
    if (!suggestedName.isEmpty())
        dialog->selectFile(suggestedName);
    return dialog;
}

QString AskFile(QWidget* parent, FileKind kind, QFileDialog::AcceptMode mode, const QString& title,
                const QString& suggestedName) {
    QFileDialog* dialog = MakeFileDialog(parent, kind, mode, title, suggestedName);
    QString path;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        path = dialog->selectedFiles().constFirst();
        // WithSuffix leaves a name that already has a suffix, so one the dialog added is not
        // doubled.
        if (mode == QFileDialog::AcceptSave)
            path = WithSuffix(path, dialog->selectedNameFilter());
        // A cancelled dialog leaves the remembered folder as it was; the dialog is deleted either
        // way.
        Settings().setValue(FolderKey(kind), QFileInfo(path).absolutePath());
    }
    delete dialog;
    return path;
}
