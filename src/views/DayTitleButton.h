#pragma once

#include <QPushButton>

namespace ledgerly {

// The day's title, which opens the calendar: a flat button whose text is followed by a small downward chevron,
// so that it reads as something that opens rather than as a plain heading.
class DayTitleButton final : public QPushButton
{
    Q_OBJECT
public:
    explicit DayTitleButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ledgerly
