/*
 * Tests lines of text for a few fixed marks in one pass. With SSE2, scanMessage and countSeverity
 * take eight UTF-16 units at a time and use bit masks to find the places worth a closer look; the
 * plain loops then do the units left over, or the whole line without SSE2. Both halves share the
 * index and the blank carried over from the unit before, so a match across a block edge is still
 * found.
 */
#include "import/TextScan.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The caller has already matched the 'S' at p[0]. `left` counts the units from p to the end of the
// text, so nothing is compared unless all seven are there.
bool isSip(const char16_t* p, qsizetype left)
{
    return left >= 7 && p[1] == u'I' && p[2] == u'P' && p[3] == u'/' && p[4] == u'2' && p[5] == u'.' && p[6] == u'0';
}

// At p: "local", '0' or '3', '.', then "err" (1) or "warn" (2).
inline int severityAt(const char16_t* p, qsizetype left)
{
    // Ten units are just enough for "local0.err"; "local0.warn" needs eleven and has its own
    // check. Only the start of the word is compared, so "local3.error" gives 1 as well.
    if (left < 10 || p[1] != u'o' || p[2] != u'c' || p[3] != u'a' || p[4] != u'l' || (p[5] != u'0' && p[5] != u'3')
        || p[6] != u'.')
        return 0;
    if (p[7] == u'e' && p[8] == u'r' && p[9] == u'r')
        return 1;
    if (left >= 11 && p[7] == u'w' && p[8] == u'a' && p[9] == u'r' && p[10] == u'n')
        return 2;
    return 0;
}

#if defined(__SSE2__)
// The mask has one bit per byte, so unit k of the eight owns bits 2k and 2k + 1.
inline uint32_t equalMask(__m128i v, char16_t c)
{
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(short(c)))));
}
#endif

} // namespace

namespace TextScan {

bool isSeverityWord(QStringView word)
{
    static constexpr const char16_t* words[] = {u"emerg", u"alert",   u"crit",   u"critical", u"err",  u"error",
                                                u"warn",  u"warning", u"notice", u"info",     u"debug"};
    if (word.size() < 3 || word.size() > 8)
        return false;
    for (const char16_t* w : words) {
        qsizetype k = 0;
        for (; w[k] && k < word.size(); ++k) {
            char16_t c = word[k].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            if (c != w[k])
                break;
        }
        // Both must end together: "warn" does not match "warning", nor the other way round.
        if (!w[k] && k == word.size())
            return true;
    }
    return false;
}

MessageFeatures scanMessage(QStringView text)
{
    MessageFeatures f;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool previousBlank = false;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (equalMask(v, u'#') | equalMask(v, u'^') | equalMask(v, u'\\'))
            f.escapes = true;
        const uint32_t blank = equalMask(v, u' ');
        // A shift by two bits lays each unit over its right neighbour. Blanks at units 3 and 4
        // give 0x3C0 & 0xF0 = 0xC0. The second test joins unit 0 to the last unit of the block
        // before.
        if ((blank & (blank >> 2)) || (previousBlank && (blank & 1)))
            f.doubleBlank = true;
        previousBlank = blank & 0x8000;
        if (!f.sip) {
            for (uint32_t s = equalMask(v, u'S'); s; s &= s - 1) {
                const int k = std::countr_zero(s) / 2;
                s &= s - 1; // both bits of the unit
                // The length passed is that of the rest of the text, not of the block, so a match
                // may run into the next block.
                if (isSip(p + i + k, n - i - k)) {
                    f.sip = true;
                    break;
                }
            }
        }
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (c == u'#' || c == u'^' || c == u'\\')
            f.escapes = true;
        const bool blank = c == u' ';
        if (blank && previousBlank)
            f.doubleBlank = true;
        previousBlank = blank;
        if (c == u'S' && isSip(p + i, n - i))
            f.sip = true;
    }
    return f;
}

void countSeverity(QStringView text, int& errors, int& warnings)
{
    int found = 0;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Starts at 0, so a "local" at the very start of the text, with no blank before it, is not
    // counted.
    uint32_t previousBlank = 0;
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi16(short(u' '));
    const __m128i ells = _mm_set1_epi16(short(u'l'));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const uint32_t blank = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(v, blanks)));
        const uint32_t ell = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(v, ells)));
        // Bit 2k: character k; a blank at k - 1 (or at the end of the last block) before an 'l'.
        for (uint32_t m = ((blank << 2) | previousBlank) & ell & 0x5555u; m; m &= m - 1) {
            const int k = std::countr_zero(m) / 2;
            found |= severityAt(p + i + k, n - i - k);
        }
        previousBlank = (blank >> 14) & 1u;
    }
#endif
    for (; i < n; ++i) {
        if (previousBlank && p[i] == u'l')
            found |= severityAt(p + i, n - i);
        previousBlank = p[i] == u' ';
    }
    errors += found & 1;
    warnings += (found >> 1) & 1;
}

} // namespace TextScan
