#include "exchange/WholeFile.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

std::string WriteWholeFile(const std::string& path, std::string_view text) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit())
        return file.errorString().toStdString();
    return {};
}
