/*
 * Key releases move an index along a stored key list. On a mismatch the index falls back as in
 * Knuth-Morris-Pratt search; the matched prefix stands in for the keys typed, so no history is
 * kept.
 */
#include "app/keysequencefilter.h"

#include <QtGui/QKeyEvent>

#include <cstring>

EasterEgg::EasterEgg(QObject *parent, const char *sequence)
    : QObject(parent)
{
    if (sequence) {
        for (size_t i = 0, n = std::strlen(sequence); i < n; ++i)
            m_sequence.push_back(int(static_cast<signed char>(sequence[i])));
    } else {
        m_sequence = {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right,
            Qt::Key_Left, Qt::Key_Right, Qt::Key_B, Qt::Key_A};
    }
}

bool EasterEgg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease)
        keyReleased(static_cast<QKeyEvent *>(event)->key());
    Q_UNUSED(watched)
    return false;
}

void EasterEgg::keyReleased(int key)
{
    const int length = int(m_sequence.size());
    if (length == 0)
        return;
    if (m_sequence[size_t(m_position)] == key) {
        if (++m_position == length) {
            // Reset before the signal, so a slot already sees position 0.
            m_position = 0;
            Q_EMIT found();
        }
        return;
    }
    if (m_position == 0)
        return;
    // The longest q such that the last q - 1 keys typed plus this one are the
    // first q keys of the sequence.
    const int p = m_position;
    int restart = 0;
    // With the default sequence, a third up after up, up fails against down: p = 2, and q = 2 fits
    // because entries 0 and 1 are both up, so the position stays 2.
    for (int q = p; q >= 1 && restart == 0; --q) {
        if (m_sequence[size_t(q - 1)] != key)
            continue;
        bool prefixMatches = true;
        for (int i = 0; i < q - 1 && prefixMatches; ++i)
            prefixMatches = m_sequence[size_t(i)] == m_sequence[size_t(p + 1 - q + i)];
        if (prefixMatches)
            restart = q;
    }
    m_position = restart;
}
