#pragma once

#include "capture/scanplane.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QImage>

// The structured-light scanner's patterns and their decoder.
//
// The pattern sequence for a projector of W x H pixels: white, black, the Gray
// code of the projector column (each bit as a pattern and its inverse, most
// significant first), the same for the row, and twelve images of thin lines
// (six vertical, six horizontal, each one pixel further on). The codes of one
// axis sit in the middle of the 2^n code space: code = offset + position.
// The static operations keep no state and may run on any thread.
//
// A decode turns the camera's photographs of that sequence (supplied by a
// subclass through loadImage) into the scene as the projector sees it: each
// camera pixel whose patterns it can read copies its colour under the white
// pattern to the projector pixel that lit it. decode() runs on a worker
// thread; nothing else may touch the object meanwhile.
class StructuredLight : public QObject
{
    Q_OBJECT

public:
    explicit StructuredLight(QObject *parent = nullptr);
    ~StructuredLight() override;

    // Photographs 0 and 2 .. 2 + 2 nW + 2 nH - 1 make the projector-view image
    // (ARGB32, W x H, opaque black where no camera pixel arrives); also
    // replaces the three diagnostic pictures.
    virtual QImage decode() const;
    // The photograph of pattern index; a null image when there is none.
    virtual QImage loadImage(int index) const = 0;

    // The number of images of the sequence; the setting "capture_lineshift"
    // (default true) adds the twelve line images.
    static int patternCount(int width, int height);
    // Image number index of the sequence, ARGB32, opaque black and white only.
    static QImage pattern(int index, int width, int height);
    // The non-inverted image of Gray bit number bit (0 = most significant) of
    // the column codes (columns true) or of the row codes.
    static QImage grayCodeImage(int bit, int width, int height, bool columns);
    static void codeLayout(int width, int height, int *widthBits, int *heightBits, int *widthOffset,
                           int *heightOffset);
    // The whole sequence in the batch order: black, white, the column bits,
    // the vertical lines, the row bits, the horizontal lines (lines only for
    // the directions switched on).
    static QList<QImage> patternList(int width, int height, int *widthBits, int *heightBits,
                                     int *widthOffset, int *heightOffset, bool columns, bool rows);
    // Decodes a list in the batch order. Leaves the decoded projector column
    // and row of each camera pixel and the validity mask in the planes and
    // returns the white image and the mask, column and row pictures.
    static QList<QImage> decodeList(int width, int height, const QList<QImage> &images, int widthBits,
                                    int heightBits, int widthOffset, int heightOffset, quint8 threshold,
                                    CodePlane &columns, CodePlane &rows, FlagPlane &mask);

    // The projector size the patterns were made for; set before decoding.
    int width = 0;
    int height = 0;
    // Diagnostics of the last decode, over the camera image: the validity
    // mask in black and white, the decoded column and row in false colour.
    mutable QImage maskImage;
    mutable QImage columnImage;
    mutable QImage rowImage;

Q_SIGNALS:
    void processProgress(int progress);
    void processRange(int minimum, int maximum);
};

// A decoder over a capture folder: photograph i is "capture%1.jpg" with i
// padded to three digits.
class GraycodeDecoder : public StructuredLight
{
    Q_OBJECT

public:
    // path ends with the directory separator.
    explicit GraycodeDecoder(const QString &path, QObject *parent = nullptr);
    ~GraycodeDecoder() override;

    QImage loadImage(int index) const override;

    // The file name of photograph index inside a capture folder.
    static QString fileName(int index);

private:
    QString m_path;
};
