#pragma once

#include <QLabel>

// A one-line label, drawn from its top-left corner, whose blanks are half as wide as a Chinese
// character, as in SimSun, whatever font draws it. The layout counts on that: the blanks of
// "将地址      修改为  " leave the gaps that two text fields fill.
class BlankSpacedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Where the text's character `index` starts, in the label's coordinates.
    qreal CharacterX(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
