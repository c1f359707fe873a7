// tabrix-draw-pictures: draws the application picture and the three overlay icons of the message
// boxes as PNG files. Run it by hand when the pictures change and commit its output:
//   QT_QPA_PLATFORM=offscreen tabrix-draw-pictures src/resources/pictures
// With --icons it draws the application picture as the desktop icon at the given sizes, into
// FOLDER/<size>x<size>/apps/tabrix-updater.png (the build does this for the installed icons).
// The Windows programs' icon, TabrixFWUpdater.ico, holds the same picture at the sizes Windows
// shows (each a PNG, as icon files may hold them since Windows Vista).
// Everything is drawn with vector shapes (no fonts), so the output is the same on every machine.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace {

QImage blankImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void beginPainting(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The table seen from the front and slightly above: a slab with a measuring grid on legs,
// a carriage with a probe, and a download arrow above it. The bottom-left corner stays
// quiet because the message boxes put their overlay icon there. Drawn on a 256 unit grid and
// scaled to the size asked for, so that small icons stay sharp.
QImage applicationPicture(int size = 256)
{
    QImage image = blankImage(size);
    QPainter painter(&image);
    beginPainting(painter);
    painter.scale(size / 256.0, size / 256.0);

    // Badge.
    QLinearGradient badge(0, 8, 0, 248);
    badge.setColorAt(0.0, QColor(0x2f, 0x7d, 0xc4));
    badge.setColorAt(1.0, QColor(0x15, 0x3e, 0x75));
    painter.setPen(QPen(QColor(0x0e, 0x2c, 0x55), 4));
    painter.setBrush(badge);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // Legs.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0b, 0x22, 0x44));
    painter.drawRoundedRect(QRectF(72, 176, 16, 50), 4, 4);
    painter.drawRoundedRect(QRectF(168, 176, 16, 50), 4, 4);

    // Table top: a slab in perspective with a visible front edge.
    const QPolygonF top({QPointF(56, 128), QPointF(200, 128), QPointF(228, 170), QPointF(28, 170)});
    QLinearGradient slab(0, 128, 0, 170);
    slab.setColorAt(0.0, QColor(0xf4, 0xf7, 0xfb));
    slab.setColorAt(1.0, QColor(0xc9, 0xd5, 0xe3));
    painter.setBrush(slab);
    painter.setPen(QPen(QColor(0x0e, 0x2c, 0x55), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolygon(top);
    painter.setBrush(QColor(0x8a, 0x9b, 0xb0));
    painter.drawRect(QRectF(28, 170, 200, 12));

    // Measuring grid on the slab.
    painter.setPen(QPen(QColor(0x5b, 0x7a, 0x9e), 1.6));
    for (int i = 1; i < 6; ++i) {
        const double t = i / 6.0;
        painter.drawLine(QPointF(56 + t * 144, 128), QPointF(28 + t * 200, 170));
    }
    for (int i = 1; i < 3; ++i) {
        const double t = i / 3.0;
        painter.drawLine(QPointF(56 - t * 28, 128 + t * 42), QPointF(200 + t * 28, 128 + t * 42));
    }

    // Carriage with its probe, standing on the slab.
    painter.setPen(QPen(QColor(0x0e, 0x2c, 0x55), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xff, 0xb3, 0x2e));
    painter.drawRoundedRect(QRectF(150, 104, 36, 22), 5, 5);
    painter.setBrush(QColor(0x0e, 0x2c, 0x55));
    painter.drawRect(QRectF(165, 126, 6, 12));
    painter.setBrush(QColor(0xe6, 0x3b, 0x2e));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(168, 144), 5, 5);

    // Download arrow: firmware going into the table.
    QPainterPath arrow;
    arrow.moveTo(92, 30);
    arrow.lineTo(124, 30);
    arrow.lineTo(124, 70);
    arrow.lineTo(146, 70);
    arrow.lineTo(108, 114);
    arrow.lineTo(70, 70);
    arrow.lineTo(92, 70);
    arrow.closeSubpath();
    QLinearGradient arrowFill(0, 30, 0, 114);
    arrowFill.setColorAt(0.0, QColor(0x7d, 0xe0, 0x6e));
    arrowFill.setColorAt(1.0, QColor(0x2e, 0xa0, 0x3c));
    painter.setBrush(arrowFill);
    painter.setPen(QPen(QColor(0x0f, 0x4d, 0x1c), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arrow);

    // Gloss on the upper half of the badge.
    QPainterPath gloss;
    gloss.addRoundedRect(QRectF(14, 14, 228, 110), 40, 40);
    QLinearGradient shine(0, 14, 0, 124);
    shine.setColorAt(0.0, QColor(255, 255, 255, 60));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shine);
    painter.drawPath(gloss);
    return image;
}

// A round 26 pixel overlay with a white rim so that it stands out on the picture.
void drawOverlayDisc(QPainter& painter, const QColor& light, const QColor& dark)
{
    QRadialGradient fill(QPointF(10, 9), 16);
    fill.setColorAt(0.0, light);
    fill.setColorAt(1.0, dark);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 24, 24));
}

QImage passIcon()
{
    QImage image = blankImage(26);
    QPainter painter(&image);
    beginPainting(painter);
    drawOverlayDisc(painter, QColor(0x6c, 0xd8, 0x5e), QColor(0x1e, 0x8a, 0x2d));
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(7.5, 13.5), QPointF(11.5, 17.5), QPointF(18.5, 8.5)}));
    return image;
}

QImage failIcon()
{
    QImage image = blankImage(26);
    QPainter painter(&image);
    beginPainting(painter);
    drawOverlayDisc(painter, QColor(0xf2, 0x6b, 0x5b), QColor(0xb3, 0x1b, 0x1b));
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8.5, 8.5), QPointF(17.5, 17.5));
    painter.drawLine(QPointF(17.5, 8.5), QPointF(8.5, 17.5));
    return image;
}

QImage warningIcon()
{
    QImage image = blankImage(26);
    QPainter painter(&image);
    beginPainting(painter);
    QLinearGradient fill(0, 2, 0, 24);
    fill.setColorAt(0.0, QColor(0xff, 0xd8, 0x4a));
    fill.setColorAt(1.0, QColor(0xf0, 0x9a, 0x0e));
    painter.setPen(QPen(QColor(0x6b, 0x45, 0x00), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPolygon(QPolygonF({QPointF(13, 1.5), QPointF(24.5, 23.5), QPointF(1.5, 23.5)}));
    painter.setPen(QPen(QColor(0x2b, 0x1d, 0x00), 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(13, 9), QPointF(13, 15.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2b, 0x1d, 0x00));
    painter.drawEllipse(QPointF(13, 19.8), 1.8, 1.8);
    return image;
}

bool save(const QImage& image, const QDir& folder, const char* name)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "tabrix-draw-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// An icon file: its header, a directory entry per picture, then the pictures as PNG files.
bool saveIcon(const QDir& folder, const QString& name, std::initializer_list<int> sizes)
{
    QByteArray pictures;
    QByteArray directory;
    auto add16 = [](QByteArray& to, int value) {
        to.append(char(value & 0xff));
        to.append(char((value >> 8) & 0xff));
    };
    auto add32 = [&](QByteArray& to, qint64 value) {
        add16(to, int(value & 0xffff));
        add16(to, int((value >> 16) & 0xffff));
    };
    const qint64 firstOffset = 6 + 16 * qint64(sizes.size());
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!applicationPicture(size).save(&buffer, "PNG"))
            return false;
        directory.append(char(size >= 256 ? 0 : size)); // width; 0 stands for 256
        directory.append(char(size >= 256 ? 0 : size)); // height
        directory.append(char(0));                      // no palette
        directory.append(char(0));                      // reserved
        add16(directory, 1);                            // colour planes
        add16(directory, 32);                           // bits per pixel
        add32(directory, png.size());
        add32(directory, firstOffset + pictures.size());
        pictures.append(png);
    }
    QByteArray file;
    add16(file, 0); // reserved
    add16(file, 1); // an icon, not a cursor
    add16(file, int(sizes.size()));
    file.append(directory).append(pictures);
    const QString path = folder.filePath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "tabrix-draw-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The desktop icon in the icon theme's layout, one folder per size.
int drawIcons(const QDir& folder, char** sizes, int count)
{
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const long size = std::strtol(sizes[i], &end, 10);
        if (end == sizes[i] || *end != '\0' || size < 8 || size > 1024) {
            std::fprintf(stderr, "tabrix-draw-pictures: icon size '%s' is not a number from 8 to 1024\n", sizes[i]);
            return 2;
        }
        const QString sub = QString("%1x%1/apps").arg(size);
        if (!folder.mkpath(sub)) {
            std::fprintf(stderr, "tabrix-draw-pictures: cannot make %s\n", qPrintable(folder.filePath(sub)));
            return 1;
        }
        if (!save(applicationPicture(int(size)), QDir(folder.filePath(sub)), "tabrix-updater.png"))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    if (argc >= 4 && std::string_view(argv[1]) == "--icons")
        return drawIcons(QDir(QString::fromLocal8Bit(argv[2])), argv + 3, argc - 3);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tabrix-draw-pictures OUTPUT-FOLDER\n"
                             "       tabrix-draw-pictures --icons OUTPUT-FOLDER SIZE...\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "tabrix-draw-pictures: no folder %s\n", argv[1]);
        return 2;
    }
    const bool saved = save(applicationPicture(), folder, "TabrixFWUpdater.png")
                       && save(passIcon(), folder, "FWIconPass.png") && save(failIcon(), folder, "FWIconFail.png")
                       && save(warningIcon(), folder, "FWIconWarning.png")
                       && saveIcon(folder, "TabrixFWUpdater.ico", {16, 24, 32, 48, 64, 256});
    return saved ? 0 : 1;
}
