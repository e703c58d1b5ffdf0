// Two services that reach into the renderer and the node tree: saving the finished frame to
// an image file, and collecting the nodes whose names match a path.
//
// A capture is queued for the end of the frame: one render command, run after everything
// else the frame draws, reads the frame's pixels once and saves every capture queued in that
// frame; each call's callback is called exactly once, in call order, on the main thread.
// Saving goes through the capture image writer: the frame's pixels, RGBA rows top down, and
// the output path. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lyra {

class Node;

namespace utils {

// A captured frame: width × height pixels, RGBA (8 bits a channel, not premultiplied), rows
// top down.
struct CapturedFrame
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Saves a captured frame to a path; whether the file was written.
using CaptureImageWriter = std::function<bool(const CapturedFrame& frame, const std::string& path)>;
// Replaces the writer captures save through (null restores the default: an Image saved with
// saveToFile, PNG or JPEG by the name, as RGB).
void setCaptureImageWriter(CaptureImageWriter writer);

// Queues a capture of the current frame. filename is used as it is when absolute, else under
// the writable path (a relative name with "/" is reported: "The existence of a relative path
// is not guaranteed!"). afterCaptured, when set, receives whether the file was saved and the
// output path; (false, "") when the frame has no size or there is no director to draw it.
void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename);

// Every node Node::enumerateChildren reports for name under node, in the order reported.
std::vector<Node*> findChildren(const Node& node, const std::string& name);

} // namespace utils
} // namespace lyra
