#pragma once

// The Qt layout of the asset tiles: places its widgets where `flowTiles` says
// within its margins, and asks for the height the rows take at the width it is
// given, so the content pane grows a row at a time instead of overflowing.

#include <QLayout>
#include <QList>

namespace facetry {

class AssetTileFlowLayout : public QLayout {
public:
    explicit AssetTileFlowLayout(QWidget* parent);
    ~AssetTileFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int tileSpacing() const;

    QList<QLayoutItem*> items_;
};

} // namespace facetry
