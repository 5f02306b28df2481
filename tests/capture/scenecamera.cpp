/*
 * Hands out one shared scene camera at a time and turns each projected picture into a frame for
 * the camera's listeners.
 */
#include "tests/capture/scenecamera.h"

#include "core/attribute.h"
#include "media/bitmap/korbitmap.h"

SceneCamera::SceneCamera(const std::string &url, const CaptureScene::Geometry &geometry)
    : CameraSource("Scene Camera", url, "TestCapture"), m_geometry(geometry)
{
    widthAttribute()->setValue(geometry.cameraWidth);
    heightAttribute()->setValue(geometry.cameraHeight);
}

void SceneCamera::shoot(const QImage &projected)
{
    QImage photo = CaptureScene::photograph(projected, m_geometry).convertToFormat(QImage::Format_RGB32);
    // photo is declared before frame, so the bitmap made over its pixels is destroyed first. Both
    // end with this call, so a listener must not keep the pointer.
    std::unique_ptr<KorBitmap> frame(
        KorBitmap::wrap(photo.width(), photo.height(), KorBitmap::BGRA8888, photo.bytesPerLine(), photo.bits()));
    frameNotifier().announce(frame.get());
}

std::shared_ptr<CameraSource> SceneCameraService::openSource(const std::string &url)
{
    if (url != Url)
        return std::shared_ptr<CameraSource>();
    if (std::shared_ptr<SceneCamera> open = m_camera.lock())
        return open;
    auto camera = std::make_shared<SceneCamera>(url, m_geometry);
    // Only a weak reference stays here, or the camera would outlive its last holder.
    m_camera = camera;
    return camera;
}
