// Draws the program's pictures into the folder given as the only argument:
// the backdrops of the wizard and welcome windows (both editions), the two
// side-bar balls and the divider between side bar and page area.
// Run at build time; needs no display (offscreen platform). Prints nothing
// unless it fails.
#include "platform/runtime_folder.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

struct Palette {
    QColor top;     // header band
    QColor bottom;  // header band, lower edge
    QColor page_top;
    QColor page_bottom;
    QColor side;    // side-bar tint
};

const Palette quorin{QColor(0x2F, 0x5D, 0x8A), QColor(0x3F, 0x7C, 0xB0), QColor(0xF6, 0xF8, 0xFB),
                     QColor(0xDD, 0xE6, 0xEF), QColor(0xE9, 0xEF, 0xF5)};
const Palette vorlan{QColor(0x2E, 0x6B, 0x4F), QColor(0x3E, 0x8A, 0x66), QColor(0xF6, 0xF9, 0xF7),
                     QColor(0xDE, 0xEA, 0xE3), QColor(0xEA, 0xF2, 0xED)};

QFont face(int pixels, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

bool save(const QImage& image, const QDir& dir, const char* name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "draw_images: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Wizard window backdrop, 597 x 443: a slim header band with the product
// name, a light page area, a faint side-bar tint on the left.
QImage main_backdrop(const Palette& p, const QString& product)
{
    QImage image(597, 443, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient page(0, 0, 0, 443);
    page.setColorAt(0, p.page_top);
    page.setColorAt(1, p.page_bottom);
    painter.fillRect(image.rect(), page);

    QLinearGradient side(0, 0, 141, 0);
    side.setColorAt(0, p.side.darker(104));
    side.setColorAt(1, p.side);
    painter.fillRect(QRect(0, 44, 141, 443 - 44), side);

    QLinearGradient band(0, 0, 0, 44);
    band.setColorAt(0, p.top);
    band.setColorAt(1, p.bottom);
    painter.fillRect(QRect(0, 0, 597, 44), band);
    painter.setPen(p.top.darker(130));
    painter.drawLine(0, 44, 597, 44);

    painter.setPen(Qt::white);
    painter.setFont(face(18, true));
    painter.drawText(QRect(20, 0, 400, 44), Qt::AlignVCenter | Qt::AlignLeft, product);
    painter.setFont(face(12, false));
    painter.setPen(QColor(255, 255, 255, 200));
    painter.drawText(QRect(180, 0, 397, 44), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("Setup Wizard"));
    return image;
}

// Welcome window backdrop, 499 x 150, with the START button's corner kept
// plain (bottom right).
QImage welcome_backdrop(const Palette& p, const QString& product)
{
    QImage image(499, 150, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient bg(0, 0, 499, 150);
    bg.setColorAt(0, p.top);
    bg.setColorAt(1, p.bottom.lighter(115));
    painter.fillRect(image.rect(), bg);

    // A soft arc for depth.
    QPainterPath arc;
    arc.moveTo(0, 120);
    arc.cubicTo(160, 80, 330, 160, 499, 95);
    arc.lineTo(499, 150);
    arc.lineTo(0, 150);
    arc.closeSubpath();
    painter.fillPath(arc, QColor(255, 255, 255, 28));

    painter.setPen(Qt::white);
    painter.setFont(face(34, true));
    painter.drawText(QRect(28, 22, 440, 50), Qt::AlignLeft | Qt::AlignVCenter, product);
    painter.setFont(face(15, false));
    painter.setPen(QColor(255, 255, 255, 220));
    painter.drawText(QRect(30, 72, 440, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Network Storage Setup Wizard"));
    return image;
}

// Side-bar ball, 18 x 19, on a transparent ground.
QImage ball(bool lit)
{
    QImage image(18, 19, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(2, 2.5, 14, 14);
    QRadialGradient fill(disc.center() - QPointF(2.5, 2.5), 10);
    if (lit) {
        fill.setColorAt(0, QColor(0xB8, 0xE0, 0xFF));
        fill.setColorAt(0.5, QColor(0x3A, 0x8D, 0xE0));
        fill.setColorAt(1, QColor(0x1D, 0x5A, 0xA6));
        painter.setPen(QPen(QColor(0x17, 0x4A, 0x8A), 1));
    } else {
        fill.setColorAt(0, QColor(0xF4, 0xF4, 0xF4));
        fill.setColorAt(0.6, QColor(0xC8, 0xCC, 0xD0));
        fill.setColorAt(1, QColor(0x9A, 0xA0, 0xA6));
        painter.setPen(QPen(QColor(0x80, 0x86, 0x8C), 1));
    }
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    return image;
}

// Divider, 9 x 394: a thin vertical line that fades out at both ends.
QImage divider()
{
    QImage image(9, 394, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient dark(0, 0, 0, 394);
    dark.setColorAt(0, QColor(0x90, 0x9A, 0xA4, 0));
    dark.setColorAt(0.15, QColor(0x90, 0x9A, 0xA4, 200));
    dark.setColorAt(0.85, QColor(0x90, 0x9A, 0xA4, 200));
    dark.setColorAt(1, QColor(0x90, 0x9A, 0xA4, 0));
    painter.fillRect(QRect(4, 0, 1, 394), dark);
    QLinearGradient light(0, 0, 0, 394);
    light.setColorAt(0, QColor(255, 255, 255, 0));
    light.setColorAt(0.15, QColor(255, 255, 255, 220));
    light.setColorAt(0.85, QColor(255, 255, 255, 220));
    light.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRect(5, 0, 1, 394), light);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Text needs the platform's fonts, so a QGuiApplication; as it starts it
    // looks for a file in the runtime folder, and without one Qt warns on
    // every build run without a session.
    platform::settleRuntimeFolder();
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_images OUTPUT_FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "draw_images: cannot create %s\n", argv[1]);
        return 1;
    }
    const QString quorin_name = QStringLiteral("Quorin");
    const QString vorlan_name = QStringLiteral("VORLAN");
    bool ok = true;
    ok &= save(main_backdrop(quorin, quorin_name), dir, "bg.main1.png");
    ok &= save(welcome_backdrop(quorin, quorin_name), dir, "bg.welcome.png");
    ok &= save(main_backdrop(vorlan, vorlan_name), dir, "VRL_bg.main.png");
    ok &= save(welcome_backdrop(vorlan, vorlan_name), dir, "VRL_bg.welcome.png");
    ok &= save(ball(false), dir, "radio.dark.png");
    ok &= save(ball(true), dir, "radio.light1.png");
    ok &= save(divider(), dir, "LINE.PNG");
    return ok ? 0 : 1;
}
