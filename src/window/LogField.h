#pragma once

#include <QPlainTextEdit>

// The send and receive logs: plain text fields as before (the user may select, copy and edit
// their text; lines wrap), which take a whole new text cheaply. setPlainText lays a new text out
// three times (the text, a formatting pass and the caret's place) and shapes it once more for
// every paint, as a block drops its glyphs after layout; a poll replaces the receive log twice.
class LogField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogField(const QString& text, QWidget* parent = nullptr);

    // Ends as setPlainText does (the text, no undo history, unmodified, the caret at the start
    // and the view at the top), with the text laid out once and its glyphs kept for painting.
    void ShowText(const QString& text);
};
