#pragma once

#include "core/singleton.h"

class KorBitmap;

// Copies one bitmap into another, converting the pixel format and rescaling
// when they differ. Pairs that the scaling library knows go through it with
// bicubic filtering; a few floating-point formats it does not know have
// hand-written routines. Unsupported pairs leave the destination unchanged.
//
// Stateless: every call makes and frees its own scaling context, so any number
// of threads may blit at once (capture threads do, besides the main thread).
class KorBlitter : public CFSingleton<KorBlitter>
{
public:
    // The process-wide blitter. Unlike the plain singleton, its first creation
    // is guarded, so capture threads may be the first to ask.
    static KorBlitter *instance();

    ~KorBlitter() override;

    // The caller allocates dst with the wanted format and size. Equal format
    // and size: a plain plane-by-plane copy; otherwise convert().
    void blit(const KorBitmap &src, KorBitmap &dst) const;
    void convert(const KorBitmap &src, KorBitmap &dst) const;

    // Whether the scaling library takes this pixel code.
    static bool isScalerFormat(int format);

private:
    friend class CFSingleton<KorBlitter>;
    KorBlitter() = default;
};
