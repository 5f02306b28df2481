#pragma once

#include <QtCore/QObject>

#include <vector>

// An event filter that watches released keys for one sequence and emits found()
// when it has been typed; every event still reaches its receiver. A released key
// that breaks the sequence counts as the start of a new attempt whenever it can.
class EasterEgg : public QObject
{
    Q_OBJECT

public:
    // Each character of the sequence, as a signed character code, is one key;
    // without one the sequence is up, up, down, down, left, right, left, right,
    // B, A. Released letter keys report upper-case key codes, so a sequence of
    // lower-case letters never completes.
    explicit EasterEgg(QObject *parent, const char *sequence = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The number of keys of the sequence matched so far.
    int position() const { return m_position; }

Q_SIGNALS:
    void found();

private:
    void keyReleased(int key);

    int m_position = 0;
    std::vector<int> m_sequence;
};
