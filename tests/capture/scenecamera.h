#pragma once

#include "media/camerasource.h"
#include "tests/capture/scene.h"

#include <QtGui/QImage>

#include <memory>
#include <string>

// A live camera of the project (a camera service of its own, "Scene Camera")
// that looks at the coloured scene of CaptureScene lit by the projector.
// shoot() photographs a picture of the projector's size and announces the
// photograph through the frame notifier on the calling thread, as a capture
// thread announces a frame.
class SceneCamera : public CameraSource
{
public:
    SceneCamera(const std::string &url, const CaptureScene::Geometry &geometry);

    void shoot(const QImage &projected);

    int outputKind() const override { return BitmapOutput; }
    KorBitmap *currentBitmap() override { return nullptr; }
    KorBitmap *snapshot(int, int) override { return nullptr; }
    std::int64_t memorySize() const override { return 0; }
    std::shared_ptr<Texture> getTexture() override { return std::shared_ptr<Texture>(); }

protected:
    void updateFrame(const boost::posix_time::ptime &) override {}

private:
    CaptureScene::Geometry m_geometry;
};

class SceneCameraService : public CameraSourceService
{
public:
    static constexpr const char *Url = "/camera/test/scene";

    explicit SceneCameraService(const CaptureScene::Geometry &geometry) : m_geometry(geometry) {}

    std::vector<CameraSourceInfo> listSources() override { return {{"Scene Camera", Url}}; }
    std::shared_ptr<CameraSource> openSource(const std::string &url) override;
    void releaseSource(CameraSource *) override {}

    // The camera while somebody holds it.
    std::shared_ptr<SceneCamera> camera() const { return m_camera.lock(); }

private:
    CaptureScene::Geometry m_geometry;
    std::weak_ptr<SceneCamera> m_camera;
};
