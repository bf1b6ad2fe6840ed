// Draws the toolkit's images. Build and run once after a change, from this
// folder:
//   g++ -std=c++17 -fPIC drawimages.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/drawimages
//   QT_QPA_PLATFORM=offscreen /tmp/drawimages .
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {
// Output folder for save(); main sets it before the first image is drawn.
QString g_out;

const QColor kNormal("#666666");
const QColor kHover("#0079d7");
const QColor kPress("#3664ae");
const QColor kDisable("#cccccc");
const QColor kBlue("#4672ba");

// Hands draw a transparent, antialiased canvas of w by h pixels and writes the result to g_out.
// The callback runs before save() returns, so lambdas may capture locals by reference.
void save(const QString &name, int w, int h, const std::function<void(QPainter &)> &draw)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // The painter is still in scope here, so it is ended by hand before the image is written.
    p.end();
    // The suffix is appended as text, so a name that itself contains a dot stays whole, and QImage
    // picks the PNG format from it.
    image.save(QDir(g_out).filePath(name + ".png"));
}

// Four states of one drawing, named base, basePress, baseHover, baseDisable.
void states(const QString &base, int w, int h, const std::function<void(QPainter &, const QColor &)> &draw)
{
    // The plain name carries the normal colour. Each wrapper fixes one colour, which turns the
    // two-argument drawing into the one-argument callback save() takes.
    save(base, w, h, [&](QPainter &p) { draw(p, kNormal); });
    save(base + "Press", w, h, [&](QPainter &p) { draw(p, kPress); });
    save(base + "Hover", w, h, [&](QPainter &p) { draw(p, kHover); });
    save(base + "Disable", w, h, [&](QPainter &p) { draw(p, kDisable); });
}

// Draws the open line a-b-d with b as the corner; the arrows and the ticks both use it. It leaves
// its own pen and an empty brush set on the painter, so code drawing afterwards must choose its
// own.
void chevron(QPainter &p, const QColor &c, QPointF a, QPointF b, QPointF d, qreal width)
{
    QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({a, b, d}));
}

// Fills a disc that leaves a 4 pixel margin in a 64 x 64 icon. The pen stays off afterwards, so
// filled shapes drawn next get no outline.
void badge(QPainter &p, const QColor &fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(4, 4, 56, 56));
}

// A higher variant lowers the top of the lid while its bottom stays at y = 34: variant 0 gives a
// lid from 4 to 34, variant 4 one from 12 to 34.
void printer(QPainter &p, const QColor &body, int variant)
{
    // A resin printer: base, lid of varying height, build window.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#e1e1e1"));
    p.drawRoundedRect(QRectF(8, 36, 32, 8), 2, 2);
    p.setBrush(body);
    const qreal lidTop = 4 + variant * 2;
    p.drawRoundedRect(QRectF(10, lidTop, 28, 34 - lidTop), 3, 3);
    p.setBrush(QColor(255, 255, 255, 160));
    // The window starts 5 below the lid top and its height shrinks with it, so its lower edge
    // stays at y = 26: variant 0 spans 9 to 26, variant 4 spans 17 to 26.
    p.drawRect(QRectF(15, lidTop + 5, 18, 30 - lidTop - 9));
}
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    // Message-box icons, 64 x 64.
    save("msg-warning", 64, 64, [](QPainter &p) {
        badge(p, QColor("#f5a623"));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(28, 14, 8, 26), 4, 4);
        p.drawEllipse(QRectF(27.5, 43, 9, 9));
    });
    save("msg-complete", 64, 64, [](QPainter &p) {
        badge(p, QColor("#1dd147"));
        // Here the chevron is a tick: a short stroke down to (28, 43), then a long one up to (46,
        // 22).
        chevron(p, Qt::white, {18, 33}, {28, 43}, {46, 22}, 7);
    });
    save("msg-question", 64, 64, [](QPainter &p) {
        badge(p, kBlue);
        QPen pen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath hook;
        hook.moveTo(22, 24);
        hook.cubicTo(22, 12, 42, 12, 42, 24);
        // The second curve brings the hook back to the centre line x = 32 and ends at y = 39. With
        // half the pen width of 7 the round cap reaches 42.5, which keeps it clear of the dot
        // starting at 44.
        hook.cubicTo(42, 31, 32, 31, 32, 39);
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(27.5, 44, 9, 9));
    });

    // Title bar.
    auto cross = [](QPainter &p, const QColor &c) {
        // The strokes run from 1 to 10 in an 11 pixel image, which leaves room for the round caps
        // of 0.8.
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1, 1), QPointF(10, 10));
        p.drawLine(QPointF(10, 1), QPointF(1, 10));
    };
    save("title-windowClose", 11, 11, [&](QPainter &p) { cross(p, kNormal); });
    save("title-windowCloseHover", 11, 11, [&](QPainter &p) { cross(p, QColor("#f76560")); });
    auto maxBox = [](QPainter &p, const QColor &c) {
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3.5, 3.5, 11, 11));
    };
    auto restoreBox = [](QPainter &p, const QColor &c) {
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        // Traces only the part of the rear window that the front one leaves visible, ending 1
        // pixel short of the front box on both sides.
        p.drawPolyline(QPolygonF({{6.5, 5.5}, {6.5, 2.5}, {15.5, 2.5}, {15.5, 11.5}, {12.5, 11.5}}));
        p.drawRect(QRectF(2.5, 6.5, 9, 9));
    };
    save("title-max", 18, 18, [&](QPainter &p) { maxBox(p, kNormal); });
    save("title-maxHover", 18, 18, [&](QPainter &p) { maxBox(p, kHover); });
    save("title-maxPress", 18, 18, [&](QPainter &p) { maxBox(p, kPress); });
    save("title-restore", 18, 18, [&](QPainter &p) { restoreBox(p, kNormal); });
    save("title-restoreHover", 18, 18, [&](QPainter &p) { restoreBox(p, kHover); });
    save("title-restorePress", 18, 18, [&](QPainter &p) { restoreBox(p, kPress); });

    // Spin-box and combo-box arrows.
    auto up = [](QPainter &p, const QColor &c) { chevron(p, c, {4, 10}, {8, 6}, {12, 10}, 1.6); };
    // Image y grows downwards, so a middle point at y = 10 between ends at y = 6 points down.
    auto down = [](QPainter &p, const QColor &c) { chevron(p, c, {4, 6}, {8, 10}, {12, 6}, 1.6); };
    states("spin-up", 16, 16, up);
    states("spin-down", 16, 16, down);
    states("combo-down", 16, 16, down);
    // Only the pressed colour of the upward combo arrow is produced.
    save("combo-upPress", 16, 16, [&](QPainter &p) { up(p, kPress); });

    // Check boxes.
    auto box = [](QPainter &p, const QColor &border, const QColor &fill, bool tick) {
        // Edges on half pixels let the 1 pixel border fill whole pixels: centred on 1.5 it covers
        // 1 to 2 and stays sharp under antialiasing.
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        if (tick)
            chevron(p, Qt::white, {4.5, 8}, {7, 10.5}, {11.5, 5.5}, 1.8);
    };
    save("ckb-normal", 16, 16, [&](QPainter &p) { box(p, kDisable, Qt::white, false); });
    save("ckb-normalHover", 16, 16, [&](QPainter &p) { box(p, kHover, Qt::white, false); });
    // The border is the same grey as in the normal box; the grey fill is what tells the disabled
    // state apart.
    save("ckb-normalDisable", 16, 16, [&](QPainter &p) { box(p, kDisable, QColor("#f2f2f2"), false); });
    save("ckb-checked", 16, 16, [&](QPainter &p) { box(p, kBlue, kBlue, true); });
    save("ckb-checkedHover", 16, 16, [&](QPainter &p) { box(p, kHover, kHover, true); });
    save("ckb-checkedDisable", 16, 16, [&](QPainter &p) { box(p, kDisable, kDisable, true); });

    // Radio buttons.
    auto radio = [](QPainter &p, const QColor &border, bool dot) {
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        if (dot) {
            p.setPen(Qt::NoPen);
            // The dot takes the border colour and shares the ring's centre at (8, 8).
            p.setBrush(border);
            p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        }
    };
    save("radio-normal", 16, 16, [&](QPainter &p) { radio(p, kDisable, false); });
    save("radio-normalHover", 16, 16, [&](QPainter &p) { radio(p, kHover, false); });
    save("radio-normalPress", 16, 16, [&](QPainter &p) { radio(p, kPress, false); });
    save("radio-normalDisable", 16, 16, [&](QPainter &p) { radio(p, QColor("#e1e1e1"), false); });
    save("radio-checkedDisable", 16, 16, [&](QPainter &p) { radio(p, kBlue, true); });

    // Side-panel handle: the arrow points the way the panel will move.
    states("menu-extend", 8, 16, [](QPainter &p, const QColor &c) { chevron(p, c, {2, 3}, {6, 8}, {2, 13}, 1.6); });
    // Mirror image of menu-extend about the middle of the 8 pixel width.
    states("menu-retract", 8, 16, [](QPainter &p, const QColor &c) { chevron(p, c, {6, 3}, {2, 8}, {6, 13}, 1.6); });

    // Printer icons, 48 x 48; "mac-lirra-6k" deliberately has none.
    const struct { const char *name; const char *color; int variant; } printers[] = {
        {"mac-lirra-8.9", "#4672ba", 2}, {"mac-lirra-6k-xl", "#3664ae", 0}, {"mac-orsk-s", "#f5a623", 4},
        {"mac-r260-4k", "#1dd147", 3},   {"mac-r410-4k", "#0b9b6a", 1},      {"mac-lirra-ultra", "#0079d7", 1},
        {"mac-orsk", "#f76560", 3},
    };
    // The lambda below refers to m, which is fine because save() runs it within the same
    // iteration.
    for (const auto &m : printers)
        save(m.name, 48, 48, [&](QPainter &p) { printer(p, QColor(m.color), m.variant); });
    return 0;
}
