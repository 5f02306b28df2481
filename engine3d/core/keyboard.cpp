#include "engine3d/core/keyboard.h"

#include <cstring>

namespace gxl3d {

namespace {

// Engine key code (keyboard scan code) and the platform's virtual key code.
const int KeyTable[][2] = {
    // arrows, page up and down, home, end
    {200, 126}, {208, 125}, {203, 123}, {205, 124}, {201, 116}, {209, 121}, {199, 115}, {207, 119},
    // F1 to F15
    {59, 122}, {60, 120}, {61, 99}, {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100}, {67, 101}, {68, 109},
    {87, 103}, {88, 111}, {100, 105}, {101, 107}, {102, 113},
    // 0 to 9
    {11, 29}, {2, 18}, {3, 19}, {4, 20}, {5, 21}, {6, 23}, {7, 22}, {8, 26}, {9, 28}, {10, 25},
    // A to Z
    {30, 0}, {48, 11}, {46, 8}, {32, 2}, {18, 14}, {33, 3}, {34, 5}, {35, 4}, {23, 34}, {36, 38}, {37, 40},
    {38, 37}, {50, 46}, {49, 45}, {24, 31}, {25, 35}, {16, 12}, {19, 15}, {31, 1}, {20, 17}, {22, 32}, {47, 9},
    {17, 13}, {45, 7}, {21, 16}, {44, 6},
    // keypad 0 to 9
    {82, 82}, {79, 83}, {80, 84}, {81, 85}, {75, 86}, {76, 87}, {77, 88}, {71, 89}, {72, 91}, {73, 92},
    // keypad plus, minus, decimal point, equals, divide, multiply, enter
    {78, 69}, {74, 78}, {83, 65}, {141, 81}, {181, 75}, {55, 67}, {156, 76},
    // minus, equals, space, comma, period, backslash, slash, brackets
    {12, 27}, {13, 24}, {57, 49}, {51, 43}, {52, 47}, {43, 42}, {53, 44}, {26, 33}, {27, 30},
    // escape, caps lock, tab, return
    {1, 53}, {58, 57}, {15, 48}, {28, 36},
};

} // namespace

void Keyboard::create()
{
    std::memset(m_states, 0, sizeof m_states);
    m_table.clear();
}

void Keyboard::destroy()
{
    create();
}

bool Keyboard::init_key_table()
{
    for (const auto &entry : KeyTable)
        m_table[entry[0]] = entry[1];
    return true;
}

int Keyboard::lookup(int engineCode)
{
    const auto it = m_table.find(engineCode);
    if (it != m_table.end())
        return it->second;
    m_table.emplace(engineCode, 0);
    return 0;
}

int Keyboard::get_platform_code(int engineCode) const
{
    const auto it = m_table.find(engineCode);
    return it == m_table.end() ? -1 : it->second;
}

void Keyboard::set_key_state(int platformCode, uint8_t value)
{
    if (platformCode >= 0 && platformCode < 256)
        m_states[platformCode] = value;
}

void Keyboard::set_key_state_by_engine_code(int engineCode, uint8_t value)
{
    set_key_state(lookup(engineCode), value);
}

bool Keyboard::is_key_down(int platformCode) const
{
    return platformCode >= 0 && platformCode < 256 && m_states[platformCode] == 1;
}

bool Keyboard::is_key_down_by_engine_code(int engineCode)
{
    return is_key_down(lookup(engineCode));
}

bool Keyboard::clear()
{
    std::memset(m_states, 0, sizeof m_states);
    return true;
}

} // namespace gxl3d
