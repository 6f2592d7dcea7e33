#pragma once

#include <QLayout>
#include <QList>

namespace ledgerly {

// Lays its items out like the words of a sentence, wrapping them with a 20-point indent (WrapperContext).
// Every item takes its preferred size, never stretched or squeezed, with one point of padding around it.
// The layout reports its height for a given width; after each pass it also takes the height it measured as
// its minimum, once the pass is over, so an owner in a layout that ignores height-for-width still grows.
class FlowLayout final : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // The height measured by the last layout pass, margins included; 0 before the first.
    int totalHeight() const { return m_totalHeight; }

Q_SIGNALS:
    // Fires after a layout pass measured a different height, once that pass is over.
    void totalHeightChanged(int height);

private:
    struct Placement
    {
        QList<QRect> frames; // one per item; empty items get a null rect
        int height = 0;      // bottom of the lowest item, margins excluded
    };
    Placement place(int width) const;

    QList<QLayoutItem*> m_items;
    int m_totalHeight = 0;
};

} // namespace ledgerly
