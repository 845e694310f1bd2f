#include "window/LogField.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

LogField::LogField(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent) {
    // Every block, whoever changes it, keeps its glyphs: painting and placing the caret reuse them
    // instead of shaping the text again. The document announces a change before laying it out.
    QTextDocument* document = this->document();
    connect(document, &QTextDocument::contentsChange, this, [document](int from, int, int added) {
        for (QTextBlock block = document->findBlock(from);
             block.isValid() && block.position() <= from + added; block = block.next())
            block.layout()->setCacheEnabled(true);
    });
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
}

void LogField::ShowText(const QString& text) {
    QTextDocument* document = this->document();
    // One edit, outside the undo history, which it clears.
    document->setPlainText(text);
    document->setModified(false);
    setTextCursor(QTextCursor(document));
}
