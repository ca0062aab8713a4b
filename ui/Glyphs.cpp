/*
 * Paints a fixed set of small pictures as vector drawings behind the ordinary QIcon interface. An
 * icon holds an engine that remembers one picture; when Qt asks for a pixmap or a direct paint,
 * both requests end in the same paint routine, which maps a 32 x 32 grid onto the target and runs
 * the drawing steps for that picture. Every colour passes through one helper that turns it grey
 * for a disabled icon, so the mode must be stored before drawing starts. Later shapes cover
 * earlier ones, so the order of steps within a picture matters.
 */
#include "ui/Glyphs.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Draws on a 32 x 32 grid scaled to the requested size, so the pictures stay sharp at any size.
class GlyphEngine : public QIconEngine
{
public:
    explicit GlyphEngine(Glyph glyph) : glyph_(glyph) {}

    // QIcon asks for a copy when a shared icon has to detach; the caller owns the new engine. Only
    // the picture is carried over, as the disabled flag is set again by each paint.
    QIconEngine* clone() const override { return new GlyphEngine(glyph_); }
    QString key() const override { return QStringLiteral("HalvornGlyph"); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // A new pixmap's contents are undefined, so it is cleared before a painter opens on it;
        // otherwise noise would show around the shapes.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // Fits the grid into the largest centred square, so a picture is never stretched. A 48 x 32
    // rectangle gives a side of 32, a shift of 8 to the right and a scale of 1. The save and
    // restore keep the transform, pen and brush from leaking into the caller's painter.
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const int side = std::min(rect.width(), rect.height());
        p->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        p->scale(side / 32.0, side / 32.0);
        // Must come before the drawing call, because the colour helper reads this flag for each
        // pen and brush.
        disabled_ = mode == QIcon::Disabled;
        draw(*p);
        p->restore();
    }

private:
    // Halving the grey value and adding 110 squeezes a disabled picture into the pale range 110 to
    // 237: black becomes 110 and white 127 + 110 = 237. Shapes stay distinguishable but lose
    // contrast. Colours set on the painter without this helper would stay vivid in a disabled
    // icon.
    QColor c(const QColor& color) const
    {
        if (!disabled_)
            return color;
        const int g = qGray(color.rgb()) / 2 + 110;
        return QColor(g, g, g);
    }

    // The width is in grid units and grows with the icon: 2.0 is 4 pixels at a size of 64. Round
    // caps extend a line by half its width at each end, so keep that much room to the grid's edge.
    QPen pen(const QColor& color, qreal width = 2.0) const
    {
        return QPen(c(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    void page(QPainter& p) const
    {
        QPainterPath path;
        path.moveTo(7, 3);
        path.lineTo(19, 3);
        path.lineTo(25, 9);
        path.lineTo(25, 29);
        path.lineTo(7, 29);
        path.closeSubpath();
        p.setPen(pen(QColor(70, 70, 70), 1.5));
        p.setBrush(c(Qt::white));
        p.drawPath(path);
        // The fold of the cut corner, drawn after the filled sheet so that the fill does not hide
        // it.
        p.drawPolyline(QPolygonF({{19, 3}, {19, 9}, {25, 9}}));
    }

    void folder(QPainter& p) const
    {
        p.setPen(pen(QColor(150, 110, 20), 1.5));
        p.setBrush(c(QColor(240, 200, 90)));
        QPainterPath path;
        path.moveTo(3, 8);
        path.lineTo(12, 8);
        path.lineTo(14, 11);
        path.lineTo(29, 11);
        path.lineTo(29, 26);
        path.lineTo(3, 26);
        path.closeSubpath();
        p.drawPath(path);
    }

    // The arms reach `half` from the centre, plus 2 for the round caps: a half of 10 around (16,
    // 16) covers 4 to 28.
    void plus(QPainter& p, QPointF at, qreal half) const
    {
        p.setPen(pen(QColor(30, 140, 40), 4.0));
        p.drawLine(at - QPointF(half, 0), at + QPointF(half, 0));
        p.drawLine(at - QPointF(0, half), at + QPointF(0, half));
    }

    void magnifier(QPainter& p) const
    {
        p.setPen(pen(QColor(60, 60, 60), 3.0));
        p.setBrush(c(QColor(200, 225, 250)));
        p.drawEllipse(QPointF(13, 13), 8, 8);
        p.setPen(pen(QColor(60, 60, 60), 5.0));
        // The handle starts about 8.5 units from the lens's centre, just outside its radius of 8,
        // and its thick cap closes the gap to the rim.
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
    }

    void disk(QPainter& p) const
    {
        p.setPen(pen(QColor(30, 50, 110), 1.5));
        p.setBrush(c(QColor(60, 90, 170)));
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
        p.setBrush(c(Qt::white));
        p.drawRect(QRectF(9, 4, 14, 9));
        p.setBrush(c(QColor(200, 200, 200)));
        p.drawRect(QRectF(8, 18, 16, 10));
    }

    void questionMark(QPainter& p, const QColor& color) const
    {
        QFont f;
        // The pixel size counts in grid units because the painter is already scaled, so the mark
        // grows with the picture.
        f.setPixelSize(22);
        f.setBold(true);
        p.setFont(f);
        p.setPen(c(color));
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
    }

    // The point `at` lies between head and shoulders: the head is centred 7 above it and the body
    // ends 11 below. The curve peaks 2 below it, which leaves a gap under the head.
    void person(QPainter& p, QPointF at, const QColor& color) const
    {
        p.setPen(pen(color.darker(150), 1.2));
        p.setBrush(c(color));
        p.drawEllipse(at + QPointF(0, -7), 4.5, 4.5);
        QPainterPath body;
        body.moveTo(at + QPointF(-8, 11));
        body.cubicTo(at + QPointF(-8, -1), at + QPointF(8, -1), at + QPointF(8, 11));
        body.closeSubpath();
        p.drawPath(body);
    }

    // Each case sets the pen and brush it needs, since the helpers leave theirs on the painter.
    // There is no default case, so a new Glyph value draws nothing until it gets a case here.
    void draw(QPainter& p) const
    {
        switch (glyph_) {
        case Glyph::Exit:
            p.setPen(pen(QColor(110, 70, 30), 1.5));
            p.setBrush(c(QColor(190, 140, 80)));
            p.drawRect(QRectF(5, 3, 14, 26));
            p.setPen(pen(QColor(200, 30, 30), 3.5));
            p.drawLine(QPointF(13, 16), QPointF(28, 16));
            p.drawPolyline(QPolygonF({{23, 11}, {28, 16}, {23, 21}}));
            break;
        case Glyph::NewDocument:
            page(p);
            plus(p, {16, 19}, 5);
            break;
        case Glyph::Open:
            folder(p);
            p.setPen(pen(QColor(30, 140, 40), 3.0));
            p.drawLine(QPointF(16, 22), QPointF(16, 13));
            p.drawPolyline(QPolygonF({{12, 17}, {16, 13}, {20, 17}}));
            break;
        case Glyph::Find:
            magnifier(p);
            break;
        case Glyph::Query:
            p.setPen(pen(QColor(60, 60, 60), 1.5));
            p.setBrush(c(QColor(120, 170, 230)));
            p.drawPolygon(QPolygonF({{4, 5}, {28, 5}, {19, 16}, {19, 27}, {13, 23}, {13, 16}}));
            break;
        case Glyph::Print:
            p.setPen(pen(QColor(60, 60, 60), 1.5));
            p.setBrush(c(Qt::white));
            p.drawRect(QRectF(9, 3, 14, 10));
            p.setBrush(c(QColor(150, 150, 150)));
            p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
            p.setBrush(c(Qt::white));
            p.drawRect(QRectF(9, 19, 14, 10));
            break;
        case Glyph::SaveAs:
            disk(p);
            p.setPen(pen(QColor(200, 90, 20), 3.0));
            p.drawLine(QPointF(20, 30), QPointF(30, 20));
            break;
        case Glyph::Blank:
            p.setPen(pen(QColor(120, 120, 120), 1.5));
            // The painter may arrive with a brush already set, so an outline-only picture has to
            // switch filling off.
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
            break;
        case Glyph::Reports:
            p.setPen(pen(QColor(60, 60, 60), 1.5));
            p.drawLine(QPointF(4, 28), QPointF(28, 28));
            p.setBrush(c(QColor(90, 130, 200)));
            // All three bars end at y = 27 (16 + 11, 8 + 19, 12 + 15), just above the base line at
            // 28. Keep top and height in step when changing one.
            p.drawRect(QRectF(6, 16, 5, 11));
            p.setBrush(c(QColor(80, 170, 90)));
            p.drawRect(QRectF(14, 8, 5, 19));
            p.setBrush(c(QColor(220, 140, 50)));
            p.drawRect(QRectF(22, 12, 5, 15));
            break;
        case Glyph::Builds:
            p.setPen(pen(QColor(110, 70, 30), 1.5));
            p.setBrush(c(QColor(210, 160, 100)));
            // Three faces of a box that share the corner (16, 15), from the lightest on top to the
            // darkest on the right; moving that point means changing all three polygons.
            p.drawPolygon(QPolygonF({{16, 3}, {29, 9}, {16, 15}, {3, 9}}));
            p.setBrush(c(QColor(180, 130, 70)));
            p.drawPolygon(QPolygonF({{3, 9}, {16, 15}, {16, 29}, {3, 23}}));
            p.setBrush(c(QColor(150, 100, 50)));
            p.drawPolygon(QPolygonF({{29, 9}, {16, 15}, {16, 29}, {29, 23}}));
            break;
        case Glyph::Users:
            // The person at the back goes first, so the second one overlaps it.
            person(p, {21, 14}, QColor(90, 130, 200));
            person(p, {11, 17}, QColor(80, 170, 90));
            break;
        case Glyph::Codes:
            p.setPen(pen(QColor(60, 60, 60), 1.5));
            p.setBrush(c(Qt::white));
            p.drawRect(QRectF(4, 4, 24, 24));
            for (int y : {10, 16, 22}) {
                p.setPen(pen(QColor(200, 60, 40), 3.0));
                // A point with a round cap comes out as a dot as wide as the pen, here 3 units.
                p.drawPoint(QPointF(9, y));
                p.setPen(pen(QColor(60, 60, 60), 2.0));
                p.drawLine(QPointF(13, y), QPointF(24, y));
            }
            break;
        case Glyph::Help:
            p.setPen(pen(QColor(30, 70, 150), 1.5));
            p.setBrush(c(QColor(70, 120, 210)));
            p.drawEllipse(QPointF(16, 16), 13, 13);
            // Even when disabled the mark stays readable: white turns into grey 237 and the disc
            // into 168.
            questionMark(p, Qt::white);
            break;
        case Glyph::Add:
            plus(p, {16, 16}, 10);
            break;
        case Glyph::Edit:
            p.setPen(pen(QColor(90, 60, 20), 1.5));
            p.setBrush(c(QColor(240, 190, 60)));
            p.drawPolygon(QPolygonF({{22, 4}, {28, 10}, {12, 26}, {6, 20}}));
            p.setBrush(c(QColor(60, 60, 60)));
            // The tip shares the edge from (6, 20) to (12, 26) with the shaft, so both polygons
            // must move together.
            p.drawPolygon(QPolygonF({{6, 20}, {12, 26}, {4, 28}}));
            break;
        case Glyph::Delete:
            p.setPen(pen(QColor(200, 30, 30), 5.0));
            p.drawLine(QPointF(7, 7), QPointF(25, 25));
            p.drawLine(QPointF(25, 7), QPointF(7, 25));
            break;
        case Glyph::Save:
            p.setPen(pen(QColor(30, 140, 40), 5.0));
            p.drawPolyline(QPolygonF({{5, 17}, {13, 25}, {27, 8}}));
            break;
        case Glyph::Cancel: {
            p.setPen(pen(QColor(200, 30, 30), 3.5));
            p.setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree, and a negative span runs clockwise. The arc
            // starts at the top, at (16, 8), and sweeps 240 degrees to the lower left; the
            // arrowhead below has its tip on that same starting point.
            p.drawArc(QRectF(6, 8, 20, 18), 90 * 16, -240 * 16);
            p.drawPolyline(QPolygonF({{11, 4}, {16, 8}, {11, 12}}));
            break;
        }
        case Glyph::View:
            p.setPen(pen(QColor(40, 40, 40), 1.5));
            p.setBrush(c(Qt::white));
            {
                QPainterPath eye;
                eye.moveTo(3, 16);
                // A quadratic curve reaches only halfway to its control point, so the lids peak at
                // y = 9.5 and 22.5, which leaves room for the iris of radius 5.
                eye.quadTo(16, 3, 29, 16);
                eye.quadTo(16, 29, 3, 16);
                p.drawPath(eye);
            }
            p.setBrush(c(QColor(50, 100, 180)));
            p.drawEllipse(QPointF(16, 16), 5, 5);
            break;
        case Glyph::Ellipsis:
            p.setPen(Qt::NoPen);
            p.setBrush(c(QColor(50, 50, 50)));
            for (int x : {8, 16, 24})
                p.drawEllipse(QPointF(x, 20), 2.5, 2.5);
            break;
        case Glyph::Folder:
            folder(p);
            break;
        case Glyph::ChangeSelected:
            // Selected rows of the list, with the editor's pencil across them.
            p.setPen(pen(QColor(30, 70, 150), 1.5));
            p.setBrush(c(QColor(120, 170, 230)));
            // Rows 6 high at a step of 8 leave gaps of 2 between them.
            for (int y : {4, 12, 20})
                p.drawRect(QRectF(3, y, 20, 6));
            p.setPen(pen(QColor(90, 60, 20), 1.5));
            p.setBrush(c(QColor(240, 190, 60)));
            p.drawPolygon(QPolygonF({{26, 12}, {31, 17}, {19, 29}, {14, 24}}));
            p.setBrush(c(QColor(60, 60, 60)));
            p.drawPolygon(QPolygonF({{14, 24}, {19, 29}, {12, 31}}));
            break;
        }
    }

    Glyph glyph_;
    mutable bool disabled_ = false;
};

} // namespace

QIcon glyphIcon(Glyph glyph)
{
    // The QIcon takes ownership of the engine and deletes it with its last copy.
    return QIcon(new GlyphEngine(glyph));
}

// The fallback icon is built even when the theme has its own, which costs little because nothing
// is painted until a pixmap is asked for.
QIcon themedIcon(const QString& themeName, Glyph fallback)
{
    return QIcon::fromTheme(themeName, glyphIcon(fallback));
}
