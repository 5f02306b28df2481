#pragma once

#include <cstdint>

namespace gxl3d {

class Log;

// What every render window shares: an id, a flag, the log it reports to
// and its size. The OpenGL window builds on it.
class RenderWindow
{
public:
    RenderWindow();
    virtual ~RenderWindow();
    RenderWindow(const RenderWindow &) = delete;
    RenderWindow &operator=(const RenderWindow &) = delete;

    uint32_t get_id() const { return id; }
    bool get_flag() const { return flag; }
    void set_log(Log *writer) { log = writer; }
    Log *get_log() const { return log; }
    virtual void set_size(int w, int h);
    int get_width() const { return width; }
    int get_height() const { return height; }

protected:
    bool flag = false;

private:
    uint32_t id = 0;
    Log *log = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace gxl3d
