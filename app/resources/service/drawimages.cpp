// Draws the service dialogs' images. Build and run once after a change, from
// this folder:
//   g++ -std=c++17 -fPIC drawimages.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/drawservice
//   QT_QPA_PLATFORM=offscreen /tmp/drawservice .
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char **argv)
{
    // Text drawing needs the font database that comes with a QGuiApplication, so the application
    // object exists before the first painter.
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    QImage logo(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is blended onto
    // it.
    logo.fill(Qt::transparent);
    {
        // The painter has a block of its own: its destructor ends the painting before save() reads
        // the image.
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#00a3ec"));
        p.drawRoundedRect(QRectF(16, 16, 224, 224), 48, 48);
        QPainterPath drop;
        drop.moveTo(128, 52);
        drop.cubicTo(170, 110, 188, 140, 188, 160);
        // The circle is centred on (128, 160) with radius 60. The arc starts at (188, 160), where
        // the curve ended, and runs clockwise through the bottom to (68, 160).
        drop.arcTo(QRectF(68, 100, 120, 120), 0, -180);
        drop.cubicTo(68, 140, 86, 110, 128, 52);
        p.setBrush(Qt::white);
        p.drawPath(drop);
    }
    logo.save(QDir(out).filePath("logo.png"));

    QImage mark(644, 104, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(80);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor("#1f2d3d"));
        p.drawText(mark.rect(), Qt::AlignCenter, QStringLiteral("Solvandrel"));
    }
    mark.save(QDir(out).filePath("label-logo.png"));
    return 0;
}
