#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace gxl3d {

// Key states by platform key code and a table from the engine's key codes
// (keyboard scan codes) to the platform's. A state counts as down when it
// is exactly 1. Asking about an engine code missing from the table adds it
// with platform code 0.
class Keyboard
{
public:
    void create();
    void destroy();
    bool init_key_table();
    void set_key_state(int platformCode, uint8_t value);
    void set_key_state_by_engine_code(int engineCode, uint8_t value);
    bool is_key_down(int platformCode) const;
    bool is_key_down_by_engine_code(int engineCode);
    bool clear();
    int poll() { return 0; }
    bool init() { return true; }
    bool has_engine_code(int engineCode) const { return m_table.count(engineCode) != 0; }
    int get_platform_code(int engineCode) const;
    size_t get_table_size() const { return m_table.size(); }

private:
    int lookup(int engineCode);

    uint8_t m_states[256] = {};
    std::map<int, int> m_table;
};

} // namespace gxl3d
