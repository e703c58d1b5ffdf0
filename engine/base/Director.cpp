#include "base/Director.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "2d/drawing/DrawPrimitives.h"
#include "2d/text/LabelAtlas.h"
#include "2d/Node.h"
#include "2d/NodeLifeCheck.h"
#include "2d/Scene.h"
#include "2d/transitions/TransitionScene.h"
#include "base/RefGuard.h"
#include "actions/ActionManager.h"
#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/Console.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventTouch.h"
#include "base/FpsImages.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/Scheduler.h"
#include "base/UserDefault.h"
#include "base/Value.h"
#include "math/MatrixStackHooks.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "platform/KeptFileChanges.h"
#include "platform/linux/Application.h"
#include "platform/linux/FrameClock.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "2d/sprites/AnimationCache.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/FontFNT.h"
#include "2d/text/FontFreeType.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <GLES2/gl2.h>

#include <atomic>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <utility>

namespace lyra {

namespace {

// Frames per second when the configuration does not say.
constexpr int kDefaultFPS = 60;

// The statistics overlay: its atlas's cache key and cells, the line spacing in points at
// content scale 1, and how often the frame rate is worked out.
const char* const kStatsImageKey = "/ly_fps_images";
constexpr int kStatsItemWidth = 12;
constexpr int kStatsItemHeight = 32;
constexpr int kStatsStartChar = '.';
constexpr float kStatsSpacing = 22.0f;
constexpr float kStatsRefreshInterval = 0.1f;
// The draw-call and vertex numbers last shown, shared by every director of the process.
unsigned long s_prevCalls = 0;
unsigned long s_prevVerts = 0;

// How deep the main loop's passes and drawings of the process are nested, and whether the
// pass under way is the caller of the drawing that starts next. Process-wide, for a purge
// deletes the director whose pass it is.
int s_frameDepth = 0;
bool s_loopDrawsNext = false;
// What the innermost host hold says it is (see Director::HostHold), or null without one.
const char* s_hostHoldDuring = nullptr;

// Counts a pass or a drawing while it runs; it never touches the director, which a purge may
// have deleted by its end.
struct FrameUnderway
{
    FrameUnderway() { ++s_frameDepth; }
    ~FrameUnderway() { --s_frameDepth; }
    FrameUnderway(const FrameUnderway&) = delete;
    FrameUnderway& operator=(const FrameUnderway&) = delete;
};

// The statistics change every frame; a stack buffer keeps the overlay from allocating a large
// scratch buffer each time. 128 bytes hold the widest texts: two floats at their largest
// magnitude, or an unsigned long with its label.
void setStatText(LabelAtlas* label, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void setStatText(LabelAtlas* label, const char* fmt, ...)
{
    char buf[128];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    label->setString(n < 0 ? std::string() : std::string(buf));
}
// While paused the display link slows to four frames a second.
constexpr double kPausedAnimationInterval = 0.25;
constexpr int kSceneStackReserve = 15;
constexpr float kZEyeDivisor = 1.1566f;
constexpr float kFieldOfView = 60.0f;
constexpr float kNearPlane3D = 10.0f;
constexpr float kNearPlane2D = -1024.0f;
constexpr float kFarPlane2D = 1024.0f;

const char* const kUnknownStackType = "unknow matrix stack type";

DisplayLinkDirector* s_SharedDirector = nullptr;
// The console that log lines go to; read from any thread that logs.
std::atomic<Console*> s_logConsole{nullptr};

// Seconds from `earlier` to `later`. The two differences are taken before converting to
// float, so the step keeps its microseconds however far the clock is from its epoch.
float secondsBetween(const struct timeval& later, const struct timeval& earlier)
{
    return static_cast<float>(later.tv_sec - earlier.tv_sec) +
           static_cast<float>(later.tv_usec - earlier.tv_usec) / 1000000.0f;
}

Director::TimeSource& timeSource()
{
    static Director::TimeSource source;
    return source;
}

void connectEngineHooks()
{
    MatrixStackHooks hooks;
    hooks.pushMatrix = [](int type) {
        if (s_SharedDirector) {
            s_SharedDirector->pushMatrix(static_cast<MATRIX_STACK_TYPE>(type));
        }
    };
    hooks.popMatrix = [](int type) {
        if (s_SharedDirector) {
            s_SharedDirector->popMatrix(static_cast<MATRIX_STACK_TYPE>(type));
        }
    };
    hooks.loadMatrix = [](int type, const Mat4& mat) {
        if (s_SharedDirector) {
            s_SharedDirector->loadMatrix(static_cast<MATRIX_STACK_TYPE>(type), mat);
        }
    };
    hooks.multiplyMatrix = [](int type, const Mat4& mat) {
        if (s_SharedDirector) {
            s_SharedDirector->multiplyMatrix(static_cast<MATRIX_STACK_TYPE>(type), mat);
        }
    };
    setMatrixStackHooks(hooks);

    setLogSink([](const char* line) {
        if (Console* console = s_logConsole.load()) {
            console->log(line);
        }
    });

    LYDirectorCaller::setMainLoopCallback([] {
        if (s_SharedDirector) {
            s_SharedDirector->mainLoop();
        }
    });
    // A layout inside a frame (a handler that resizes the view) leaves the drawing to that frame.
    LYEAGLView::setDrawSceneHook([] {
        if (s_SharedDirector && s_frameDepth == 0) {
            s_SharedDirector->drawScene();
        }
    });

    GLViewProtocol::setTouchesDispatcher([](EventTouch::EventCode code, const std::vector<Touch*>& touches) {
        if (!s_SharedDirector || !s_SharedDirector->getEventDispatcher()) {
            return;
        }
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(touches);
        s_SharedDirector->getEventDispatcher()->dispatchEvent(&event);
    });

    // Only the director's own view speaks for the window.
    GLViewProtocol::setDesignResolutionListener([](GLViewProtocol* view, const Size& designSize) {
        if (!s_SharedDirector) {
            return;
        }
        GLView* own = s_SharedDirector->getOpenGLView();
        if (!own || static_cast<GLViewProtocol*>(own) != view) {
            return;
        }
        s_SharedDirector->applyDesignResolution(designSize);
    });
}

void disconnectEngineHooks()
{
    setMatrixStackHooks(MatrixStackHooks());
    setLogSink(nullptr);
    LYDirectorCaller::setMainLoopCallback(nullptr);
    LYEAGLView::setDrawSceneHook(nullptr);
    GLViewProtocol::setTouchesDispatcher(nullptr);
    GLViewProtocol::setDesignResolutionListener(nullptr);
}

} // namespace

const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";

Director* Director::getInstance()
{
    if (!s_SharedDirector) {
        s_SharedDirector = new (std::nothrow) DisplayLinkDirector();
        if (!s_SharedDirector) {
            LYASSERT(false, "FATAL: Not enough memory");
            return nullptr;
        }
        s_SharedDirector->_invalid = false;
        s_SharedDirector->init();
    }
    return s_SharedDirector;
}

Director* Director::peekInstance()
{
    return s_SharedDirector;
}

void Director::setTimeSource(TimeSource source)
{
    timeSource() = std::move(source);
}

namespace {
Director::UnwrittenAtTheEnd s_unwrittenAtTheEnd;
}

void Director::setUnwrittenAtTheEnd(UnwrittenAtTheEnd handler)
{
    s_unwrittenAtTheEnd = std::move(handler);
}

bool Director::readTimeOfDay(struct timeval* tv)
{
    const TimeSource& source = timeSource();
    if (source) {
        return source(tv) == 0;
    }
    FrameClock::getTimeOfDay(tv);
    return true;
}

Director::Director() = default;

bool Director::init()
{
    // A second init would make every service afresh over the running ones, which nothing
    // would ever let go: the director is made once, by getInstance.
    if (_scheduler != nullptr) {
        LYASSERT(false, "Director::init: the director is already initialised; the call is refused");
        return false;
    }
    setDefaultValues();

    _runningScene = nullptr;
    _nextScene = nullptr;
    _notificationNode = nullptr;
    _scenesStack.reserve(kSceneStackReserve);
    _accumDt = 0.0f;
    _frameRate = 0.0f;
    _FPSLabel = _drawnBatchesLabel = _drawnVerticesLabel = nullptr;
    _totalFrames = _frames = 0;
    _lastUpdate = new struct timeval;
    _lastUpdate->tv_sec = 0;
    _lastUpdate->tv_usec = 0;
    _paused = false;
    _purgeDirectorInNextLoop = false;
    _winSizeInPoints = Size::ZERO;
    _openGLView = nullptr;
    _contentScaleFactor = 1.0f;

    _scheduler = new Scheduler();
    _actionManager = new ActionManager();
    // Actions advance before every other per-frame callback.
    _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);

    _eventDispatcher = new EventDispatcher();
    _eventAfterDraw = new EventCustom(EVENT_AFTER_DRAW);
    _eventAfterDraw->setUserData(this);
    _eventAfterVisit = new EventCustom(EVENT_AFTER_VISIT);
    _eventAfterVisit->setUserData(this);
    _eventAfterUpdate = new EventCustom(EVENT_AFTER_UPDATE);
    _eventAfterUpdate->setUserData(this);
    _eventProjectionChanged = new EventCustom(EVENT_PROJECTION_CHANGED);
    _eventProjectionChanged->setUserData(this);

    _textureCache = new TextureCache();
    initMatrixStack();
    _renderer = new Renderer();
    _console = new Console();

    if (this == s_SharedDirector) {
        s_logConsole.store(_console);
        connectEngineHooks();
        Scheduler::setMainThreadScheduler(_scheduler);
        EventDispatcher::setMainThreadDispatcher(_eventDispatcher);
    }
    return true;
}

Director::~Director()
{
    if (this == s_SharedDirector) {
        Scheduler::setMainThreadScheduler(nullptr);
        EventDispatcher::setMainThreadDispatcher(nullptr);
    }
    // The console thread posts to the scheduler: it ends before anything it reaches goes.
    if (_console) {
        _console->stop();
    }
    releaseStatsLabels();

    LY_SAFE_RELEASE_NULL(_runningScene);
    LY_SAFE_RELEASE_NULL(_notificationNode);

    // Before the services: the renderer tells the commands it drops, and their owners may ask
    // the director for its scheduler, action manager or dispatcher. Forgotten first: they may
    // ask for a renderer again.
    Renderer* renderer = _renderer;
    _renderer = nullptr;
    delete renderer;

    LY_SAFE_RELEASE_NULL(_scheduler);
    LY_SAFE_RELEASE_NULL(_actionManager);

    LY_SAFE_RELEASE_NULL(_eventAfterUpdate);
    LY_SAFE_RELEASE_NULL(_eventAfterDraw);
    LY_SAFE_RELEASE_NULL(_eventAfterVisit);
    LY_SAFE_RELEASE_NULL(_eventProjectionChanged);

    if (this == s_SharedDirector) {
        // No log line may reach the console once it starts going: disconnecting the sink
        // waits for the lines other threads are handing to it right now.
        s_logConsole.store(nullptr);
        setLogSink(nullptr);
    }
    LY_SAFE_RELEASE_NULL(_console);

    LY_SAFE_RELEASE(_eventDispatcher);

    delete _lastUpdate;
    _lastUpdate = nullptr;

    Configuration::destroyInstance();

    if (this == s_SharedDirector) {
        disconnectEngineHooks();
        s_SharedDirector = nullptr;
    }
}

void Director::setDefaultValues()
{
    Configuration* conf = Configuration::getInstance();

    double fps = conf->getValue("lyra.fps", Value(kDefaultFPS)).asDouble();
    if (!(fps > 0.0)) {
        // A rate of 0 or less would give no interval at all.
        fps = kDefaultFPS;
    }
    _oldAnimationInterval = _animationInterval = 1.0 / fps;

    _displayStats = conf->getValue("lyra.display_fps", Value(false)).asBool();

    const std::string projection = conf->getValue("lyra.gl.projection", Value("3d")).asString();
    if (projection == "3d") {
        _projection = Projection::_3D;
    } else if (projection == "2d") {
        _projection = Projection::_2D;
    } else if (projection == "custom") {
        _projection = Projection::CUSTOM;
    } else {
        LYASSERT(false, "Invalid projection value");
    }

    const std::string pixelFormat =
        conf->getValue("lyra.texture.pixel_format_for_png", Value("rgba8888")).asString();
    if (pixelFormat == "rgba8888") {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);
    } else if (pixelFormat == "rgba4444") {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    } else if (pixelFormat == "rgba5551") {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGB5A1);
    }

    Texture2D::PVRImagesHavePremultipliedAlpha(
        conf->getValue("lyra.texture.pvrv2_has_alpha_premultiplied", Value(false)).asBool());
}

void Director::setOpenGLView(GLView* openGLView)
{
    if (openGLView == nullptr) {
        LYASSERT(false, "opengl view should not be null");
        return;
    }
    if (_openGLView == openGLView) {
        return;
    }

    // Everything from here on (the GPU's answers, the renderer's buffers, the frames) is in the
    // new view's context.
    openGLView->makeContextCurrent();
    GL::followCurrentContext();

    Configuration::getInstance()->gatherGPUInfo();

    openGLView->retain();
    LY_SAFE_RELEASE(_openGLView);
    _openGLView = openGLView;

    _winSizeInPoints = _openGLView->getDesignResolutionSize();

    createStatsLabel();
    setGLDefaultValues();

    if (_renderer) {
        _renderer->initGLView();
    }
    // Events wait for a view: until now nothing could have been touched or drawn.
    if (_eventDispatcher) {
        _eventDispatcher->setEnabled(true);
    }
}

void Director::applyDesignResolution(const Size& designSize)
{
    _winSizeInPoints = designSize;
    createStatsLabel();
    setGLDefaultValues();
}

void Director::setGLDefaultValues()
{
    if (_openGLView == nullptr) {
        LYASSERT(false, "opengl view should not be null");
        return;
    }
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(_projection);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void Director::setAlphaBlending(bool on)
{
    if (on) {
        // Textures carry premultiplied alpha.
        GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        GL::blendFunc(GL_ONE, GL_ZERO);
    }
}

void Director::setDepthTest(bool on)
{
    if (on) {
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
}

float Director::getZEye() const
{
    return _winSizeInPoints.height / kZEyeDivisor;
}

void Director::setViewport()
{
    if (_openGLView) {
        _openGLView->setViewPortInPoints(0, 0, _winSizeInPoints.width, _winSizeInPoints.height);
    }
}

void Director::setProjection(Projection projection)
{
    const Size size = _winSizeInPoints;
    setViewport();

    switch (projection) {
    case Projection::_2D: {
        Mat4 orthoMatrix;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, kNearPlane2D, kFarPlane2D,
                                          &orthoMatrix);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthoMatrix);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    case Projection::_3D: {
        const float zeye = getZEye();
        Mat4 matrixPerspective;
        Mat4 matrixLookup;
        Mat4::createPerspective(kFieldOfView, size.width / size.height, kNearPlane3D, zeye + size.height / 2,
                                &matrixPerspective);
        const Vec3 eye(size.width / 2, size.height / 2, zeye);
        const Vec3 center(size.width / 2, size.height / 2, 0.0f);
        const Vec3 up(0.0f, 1.0f, 0.0f);
        Mat4::createLookAt(eye, center, up, &matrixLookup);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, matrixPerspective);
        multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, matrixLookup);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    case Projection::CUSTOM:
        // Listeners of the projection-changed event set their own matrices.
        break;
    }

    _projection = projection;
    GL::setProjectionMatrixDirty();
    if (_eventDispatcher) {
        _eventDispatcher->dispatchEvent(_eventProjectionChanged);
    }
}

std::vector<Mat4>* Director::matrixStack(MATRIX_STACK_TYPE type)
{
    switch (type) {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        return &_modelViewMatrixStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return &_projectionMatrixStack;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return &_textureMatrixStack;
    }
    return nullptr;
}

void Director::initMatrixStack()
{
    for (std::vector<Mat4>* stack : {&_modelViewMatrixStack, &_projectionMatrixStack, &_textureMatrixStack}) {
        stack->clear();
        stack->push_back(Mat4::IDENTITY);
    }
}

void Director::resetMatrixStack()
{
    initMatrixStack();
}

void Director::pushMatrix(MATRIX_STACK_TYPE type)
{
    std::vector<Mat4>* stack = matrixStack(type);
    if (!stack) {
        LYASSERT(false, kUnknownStackType);
        return;
    }
    // A copy first: push_back may move the storage the top lives in.
    const Mat4 top = stack->back();
    stack->push_back(top);
}

void Director::popMatrix(MATRIX_STACK_TYPE type)
{
    std::vector<Mat4>* stack = matrixStack(type);
    if (!stack) {
        LYASSERT(false, kUnknownStackType);
        return;
    }
    // The top is read at any time, so the last matrix stays.
    if (stack->size() <= 1) {
        return;
    }
    stack->pop_back();
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type)
{
    std::vector<Mat4>* stack = matrixStack(type);
    if (!stack) {
        LYASSERT(false, kUnknownStackType);
        return;
    }
    stack->back() = Mat4::IDENTITY;
}

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    std::vector<Mat4>* stack = matrixStack(type);
    if (!stack) {
        LYASSERT(false, kUnknownStackType);
        return;
    }
    stack->back() = mat;
}

void Director::multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    std::vector<Mat4>* stack = matrixStack(type);
    if (!stack) {
        LYASSERT(false, kUnknownStackType);
        return;
    }
    stack->back() = stack->back() * mat;
}

Mat4 Director::getMatrix(MATRIX_STACK_TYPE type)
{
    std::vector<Mat4>* stack = matrixStack(type);
    if (!stack) {
        LYASSERT(false, "unknow matrix stack type, will return modelview matrix instead");
        return _modelViewMatrixStack.back();
    }
    return stack->back();
}

namespace {

// View space to clip space (the projection top times the model-view top) in double, laid out
// as Mat4 is (column-major: row r, column c at m[c * 4 + r]).
struct ClipTransform
{
    double m[16];
};

// The matrix stacks hold floats: 2 / 960 is not one, and a whole point taken through the
// inverse of the float orthographic matrix comes back a few millionths off (a touch at 100
// arrives at 99.99997). Where the stacks hold the director's own 2D projection, unchanged, the
// transform is made again in double from the size it was made from; otherwise it is the
// stacks' product, multiplied and inverted in double.
ClipTransform clipTransform(Director* director)
{
    const Mat4 projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    const Mat4 modelview = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    ClipTransform out;
    if (director->getProjection() == Director::Projection::_2D && modelview == Mat4::IDENTITY) {
        const Size size = director->getWinSize();
        Mat4 own;
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, kNearPlane2D, kFarPlane2D, &own);
        if (own == projection) {
            const double width = size.width;
            const double height = size.height;
            const double nearPlane = kNearPlane2D;
            const double farPlane = kFarPlane2D;
            std::fill(std::begin(out.m), std::end(out.m), 0.0);
            out.m[0] = 2.0 / width;
            out.m[5] = 2.0 / height;
            out.m[10] = 2.0 / (nearPlane - farPlane);
            out.m[12] = -1.0;
            out.m[13] = -1.0;
            out.m[14] = (nearPlane + farPlane) / (nearPlane - farPlane);
            out.m[15] = 1.0;
            return out;
        }
    }
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += static_cast<double>(projection.m[k * 4 + r]) * static_cast<double>(modelview.m[c * 4 + k]);
            }
            out.m[c * 4 + r] = sum;
        }
    }
    return out;
}

void transformPoint(const ClipTransform& t, const double in[4], double out[4])
{
    for (int r = 0; r < 4; ++r) {
        out[r] = t.m[r] * in[0] + t.m[4 + r] * in[1] + t.m[8 + r] * in[2] + t.m[12 + r] * in[3];
    }
}

// False, out unchanged, for a transform that has no inverse.
bool invert(const ClipTransform& t, ClipTransform* out)
{
    // Gauss-Jordan elimination with partial pivoting on [t | I], row by row.
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = t.m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        if (a[pivot][col] == 0.0) {
            return false;
        }
        std::swap(a[pivot], a[col]);
        const double scale = a[col][col];
        for (double& v : a[col]) {
            v /= scale;
        }
        for (int r = 0; r < 4; ++r) {
            if (r != col && a[r][col] != 0.0) {
                const double factor = a[r][col];
                for (int c = 0; c < 8; ++c) {
                    a[r][c] -= factor * a[col][c];
                }
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out->m[c * 4 + r] = a[r][c + 4];
        }
    }
    return true;
}

} // namespace

Vec2 Director::convertToGL(const Vec2& uiPoint)
{
    if (!_openGLView) {
        return uiPoint;
    }
    const ClipTransform transform = clipTransform(this);
    ClipTransform inverse;
    if (!invert(transform, &inverse)) {
        return uiPoint;
    }
    // The clip depth of the plane z = 0.
    const double zClip = transform.m[14] / transform.m[15];

    const Size glSize = _openGLView->getDesignResolutionSize();
    const double clip[4] = {2.0 * uiPoint.x / glSize.width - 1.0, 1.0 - 2.0 * uiPoint.y / glSize.height, zClip, 1.0};
    double gl[4];
    transformPoint(inverse, clip, gl);
    return Vec2(static_cast<float>(gl[0] / gl[3]), static_cast<float>(gl[1] / gl[3]));
}

Vec2 Director::convertToUI(const Vec2& glPoint)
{
    if (!_openGLView) {
        return glPoint;
    }
    const ClipTransform transform = clipTransform(this);
    const double gl[4] = {glPoint.x, glPoint.y, 0.0, 1.0};
    double clip[4];
    transformPoint(transform, gl, clip);
    const double x = clip[0] / clip[3];
    const double y = clip[1] / clip[3];

    const Size glSize = _openGLView->getDesignResolutionSize();
    return Vec2(static_cast<float>(glSize.width * (x * 0.5 + 0.5)), static_cast<float>(glSize.height * (0.5 - y * 0.5)));
}

Size Director::getWinSizeInPixels() const
{
    return Size(_winSizeInPoints.width * _contentScaleFactor, _winSizeInPoints.height * _contentScaleFactor);
}

Size Director::getVisibleSize() const
{
    if (_openGLView) {
        return _openGLView->getVisibleSize();
    }
    return Size::ZERO;
}

Vec2 Director::getVisibleOrigin() const
{
    if (_openGLView) {
        return _openGLView->getVisibleOrigin();
    }
    return Vec2::ZERO;
}

void Director::setScheduler(Scheduler* scheduler)
{
    if (_scheduler != scheduler) {
        LY_SAFE_RETAIN(scheduler);
        if (this == s_SharedDirector) {
            Scheduler::setMainThreadScheduler(scheduler);
        }
        LY_SAFE_RELEASE(_scheduler);
        _scheduler = scheduler;
    }
}

void Director::setActionManager(ActionManager* actionManager)
{
    if (_actionManager != actionManager) {
        LY_SAFE_RETAIN(actionManager);
        LY_SAFE_RELEASE(_actionManager);
        _actionManager = actionManager;
    }
}

void Director::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (_eventDispatcher != dispatcher) {
        LY_SAFE_RETAIN(dispatcher);
        if (this == s_SharedDirector) {
            EventDispatcher::setMainThreadDispatcher(dispatcher);
        }
        LY_SAFE_RELEASE(_eventDispatcher);
        _eventDispatcher = dispatcher;
    }
}

void Director::setNotificationNode(Node* node)
{
    // The same node again: a release before the retain could destroy it.
    if (node == _notificationNode) {
        return;
    }
    LY_SAFE_RELEASE(_notificationNode);
    _notificationNode = node;
    LY_SAFE_RETAIN(_notificationNode);
}

void Director::setContentScaleFactor(float scaleFactor)
{
    // Pixel sizes, the statistics labels and every text and atlas made later scale by it.
    if (!acceptPositiveFinite("Director::setContentScaleFactor", scaleFactor)) {
        return;
    }
    if (scaleFactor != _contentScaleFactor) {
        _contentScaleFactor = scaleFactor;
        createStatsLabel();
    }
}

void Director::createStatsLabel()
{
    if (_FPSLabel) {
        releaseStatsLabels();
        if (_textureCache) {
            _textureCache->removeTextureForKey(kStatsImageKey);
        }
        FileUtils::getInstance()->purgeCachedEntries();
    }
    if (!_textureCache) {
        return;
    }

    // The atlas is plain white glyphs: half the memory of RGBA8888 and nothing visible lost.
    const Texture2D::PixelFormat currentFormat = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);

    auto* image = new (std::nothrow) Image();
    const bool decoded = image && image->initWithImageData(ly_fps_images_png, ly_fps_images_len());
    Texture2D* texture = decoded ? _textureCache->addImage(image, kStatsImageKey) : nullptr;
    LY_SAFE_RELEASE(image);
    if (!texture) {
        // No overlay, but every texture made later still gets the caller's default format.
        Texture2D::setDefaultAlphaPixelFormat(currentFormat);
        return;
    }

    const float scale = 1.0f / _contentScaleFactor;
    auto makeLabel = [&](const char* text) {
        LabelAtlas* label = LabelAtlas::create();
        label->retain();
        label->setIgnoreContentScaleFactor(true);
        label->initWithString(text, texture, kStatsItemWidth, kStatsItemHeight, kStatsStartChar);
        label->setScale(scale);
        return label;
    };
    _FPSLabel = makeLabel("00.0");
    _drawnBatchesLabel = makeLabel("000");
    _drawnVerticesLabel = makeLabel("00000");

    Texture2D::setDefaultAlphaPixelFormat(currentFormat);

    // A factor near the smallest float makes the quotient infinite.
    const float spacing = static_cast<float>(truncateSaturating<int>(kStatsSpacing / _contentScaleFactor));
    const Vec2 origin = getVisibleOrigin();
    _drawnVerticesLabel->setPosition(Vec2(0.0f, spacing * 2.0f) + origin);
    _drawnBatchesLabel->setPosition(Vec2(0.0f, spacing) + origin);
    _FPSLabel->setPosition(Vec2::ZERO + origin);
}

void Director::releaseStatsLabels()
{
    LabelAtlas* labels[] = {_FPSLabel, _drawnBatchesLabel, _drawnVerticesLabel};
    _FPSLabel = _drawnBatchesLabel = _drawnVerticesLabel = nullptr;
    for (LabelAtlas* label : labels) {
        LY_SAFE_RELEASE(label);
    }
}

void Director::calculateDeltaTime()
{
    struct timeval now;
    if (!readTimeOfDay(&now)) {
        _deltaTime = 0.0f;
        return;
    }

    if (_nextDeltaTimeZero) {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
    } else {
        _deltaTime = secondsBetween(now, *_lastUpdate);
        // No upper bound: a long stall is one long step.
        if (_deltaTime < 0.0f) {
            _deltaTime = 0.0f;
        }
    }
    *_lastUpdate = now;
}

Director::DriverPass::DriverPass()
{
    ++s_frameDepth;
}

Director::DriverPass::~DriverPass()
{
    --s_frameDepth;
}

Director::HostHold::HostHold(const char* during) : _during(during), _outer(s_hostHoldDuring)
{
    s_hostHoldDuring = _during;
}

Director::HostHold::~HostHold()
{
    s_hostHoldDuring = _outer;
}

void Director::drawScene()
{
    // Called by a handler the frame calls (a scheduled function, a listener, an action, a draw
    // hook, a scene's handler), a drawing would step, visit and render again under the frame
    // that is doing so.
    if (s_frameDepth > 0 && !s_loopDrawsNext) {
        refuseCall("Director::drawScene: refused inside a frame under way; the frame goes on and the loop's next pass "
                   "draws the next one");
        return;
    }
    s_loopDrawsNext = false;
    FrameUnderway frame;
    calculateDeltaTime();

    // A step too small to measure (two calls at once, or a zeroed step after resume or
    // start) skips the whole frame.
    if (_deltaTime < FLT_EPSILON) {
        return;
    }

    if (_openGLView) {
        // Whatever context a call made current since (a view of a script's own, a frame
        // driven from outside the device's caller), the frame is drawn in its view's.
        _openGLView->makeContextCurrent();
        GL::followCurrentContext();
        _openGLView->pollInputEvents();
    }

    if (!_paused) {
        if (_scheduler) {
            _scheduler->update(_deltaTime);
        }
        if (_eventDispatcher) {
            _eventDispatcher->dispatchEvent(_eventAfterUpdate);
        }
    }

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    applySceneChanges();
    driveTransition(_paused || !_scheduler ? 0.0f : _deltaTime * _scheduler->getTimeScale());

    pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    // The frame's own visits: what they queue is drawn by the render below, so the nodes need
    // not be kept for it (a snapshot taken by an after-visit listener is not one of them).
    struct FrameVisit
    {
        FrameVisit() { Node::setFrameVisitUnderWay(true); }
        ~FrameVisit() { Node::setFrameVisitUnderWay(false); }
    };
    if (_runningScene) {
        {
            FrameVisit frameVisit;
            _runningScene->visit(_renderer, Mat4::IDENTITY, 0);
        }
        if (_eventDispatcher) {
            _eventDispatcher->dispatchEvent(_eventAfterVisit);
        }
    }

    if (_notificationNode) {
        FrameVisit frameVisit;
        _notificationNode->visit(_renderer, Mat4::IDENTITY, 0);
    }

    if (_displayStats) {
        FrameVisit frameVisit;
        showStats();
    }

    if (_renderer) {
        _renderer->render();
    }
    if (_eventDispatcher) {
        _eventDispatcher->dispatchEvent(_eventAfterDraw);
    }

    popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    _totalFrames++;

    if (_openGLView) {
        _openGLView->swapBuffers();
    }

    if (_displayStats) {
        calculateMPF();
    }
}

void Director::calculateMPF()
{
    struct timeval now;
    if (!readTimeOfDay(&now)) {
        return;
    }
    _secondsPerFrame = secondsBetween(now, *_lastUpdate);
}

void Director::showStats()
{
    ++_frames;
    _accumDt += _deltaTime;

    if (!_displayStats || !_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel) {
        return;
    }
    if (_accumDt > kStatsRefreshInterval) {
        _frameRate = static_cast<float>(_frames) / _accumDt;
        _frames = 0;
        _accumDt = 0.0f;
        setStatText(_FPSLabel, "%.1f / %.3f", _frameRate, _secondsPerFrame);
    }

    const auto currentCalls = static_cast<unsigned long>(_renderer ? _renderer->getDrawnBatches() : 0);
    const auto currentVerts = static_cast<unsigned long>(_renderer ? _renderer->getDrawnVertices() : 0);
    if (currentCalls != s_prevCalls) {
        setStatText(_drawnBatchesLabel, "GL calls:%6lu", currentCalls);
        s_prevCalls = currentCalls;
    }
    if (currentVerts != s_prevVerts) {
        setStatText(_drawnVerticesLabel, "GL verts:%6lu", currentVerts);
        s_prevVerts = currentVerts;
    }

    _drawnVerticesLabel->visit(_renderer, Mat4::IDENTITY, 0);
    _drawnBatchesLabel->visit(_renderer, Mat4::IDENTITY, 0);
    _FPSLabel->visit(_renderer, Mat4::IDENTITY, 0);
}

void Director::leaveLater(Scene* scene)
{
    // A handler called while the frame's changes are applied: its request waits for the next
    // frame's apply whole, as the same request made a frame later would.
    if (_applyingSceneChanges) {
        if (scene != nullptr && !_leavingAfterApply.contains(scene)) {
            _leavingAfterApply.pushBack(scene);
        }
        return;
    }
    owedLeave(scene);
}

void Director::owedLeave(Scene* scene)
{
    if (scene != nullptr && !_leavingScenes.contains(scene)) {
        _leavingScenes.pushBack(scene);
    }
}

void Director::settleLeavingScenes(ssize_t count)
{
    count = std::min(count, _leavingScenes.size());
    if (count <= 0) {
        return;
    }
    // Taken out first, each held here until it is settled: the handlers called below may ask
    // for more changes, which wait for the next apply. How each is held is read first, for
    // the same reason: a handler that takes one of them off the stack lets go of it at the next
    // apply, not at this one.
    Vector<Scene*> batch;
    std::vector<SceneHold> holds;
    for (ssize_t i = 0; i < count; ++i) {
        batch.pushBack(_leavingScenes.at(i));
        holds.push_back(sceneHold(_leavingScenes.at(i), nullptr));
    }
    for (ssize_t i = count - 1; i >= 0; --i) {
        _leavingScenes.erase(i);
    }
    ssize_t waiting = 0;
    for (size_t i = 0; !batch.empty(); ++i) {
        Scene* scene = batch.front();
        // A scene a handler asked for again meanwhile is held now, whatever it was.
        SceneHold hold = holds[i];
        if (hold == SceneHold::NONE) {
            hold = sceneHold(scene, nullptr);
        }
        switch (hold) {
        case SceneHold::KEPT:
            // Back on the stack, or the scene running or to come: its holder owes its leave.
            break;
        case SceneHold::SHOWN:
            // A transition still shows it: it leaves once that one is done with it, ahead of
            // what the handlers asked for meanwhile.
            if (!_leavingScenes.contains(scene)) {
                _leavingScenes.insert(waiting++, scene);
            }
            break;
        case SceneHold::NONE:
            if (scene->isRunning()) {
                scene->onExit();
            }
            // Its exit handler may have asked for it again.
            if (sceneHold(scene, nullptr) == SceneHold::NONE) {
                scene->cleanupOnLeave();
            }
            break;
        }
        // Let go of as soon as it is settled.
        batch.erase(0);
    }
}

void Director::applySceneChanges()
{
    // What the requests let go of leaves first (the scenes popped off above the one to come,
    // a scene to come dropped by a replace), then the switch, after which the scenes a
    // transition switched out showed are let go of. What the handlers called here ask for
    // waits for the next frame.
    //
    // The change is taken whole before any scene hears of it: what a handler asks for then
    // waits for the next frame instead of changing this one half way (a push would keep the
    // scene it replaces from being cleaned up, and take the place of a scene already
    // entered). Retained: a change asked for meanwhile may take the scene off the stack.
    if (_nextScene == nullptr && _leavingScenes.empty()) {
        return;
    }
    //
    // The frame's requests count by their net effect: the scene they leave on top is the one to
    // show, and when that is the scene showing already, nothing is switched and it hears
    // nothing. Every scene a request took off the stack is on the leaving list, so the ones no
    // request put back leave there, once each, whatever the order of the requests.
    Scene* incoming = _nextScene;
    LY_SAFE_RETAIN(incoming);
    _nextScene = nullptr;
    if (incoming == _runningScene) {
        LY_SAFE_RELEASE(incoming);
        incoming = nullptr;
    }
    const bool runningKept = isSceneOnStack(_runningScene);
    _applyingSceneChanges = true;
    _incomingScene = incoming;
    settleLeavingScenes(_leavingScenes.size());
    // What waits for the switch: the scenes a transition still shows, and those the
    // transitions let go of meanwhile, which the switch may end.
    const ssize_t waiting = _leavingScenes.size();
    if (incoming) {
        setNextScene(incoming, runningKept);
    }
    _incomingScene = nullptr;
    settleLeavingScenes(waiting);
    _applyingSceneChanges = false;
    // What the handlers asked for is the next apply's, after what still waits.
    Vector<Scene*> later(std::move(_leavingAfterApply));
    _leavingAfterApply.clear();
    for (Scene* scene : later) {
        owedLeave(scene);
    }
}

TransitionScene* Director::transitionUnderway() const
{
    auto* transition = dynamic_cast<TransitionScene*>(_runningScene);
    return transition != nullptr && transition->isUnderway() ? transition : nullptr;
}

void Director::driveTransition(float scheduledStep)
{
    TransitionScene* transition = transitionUnderway();
    if (transition == nullptr) {
        return;
    }
    {
        RefGuard keep(transition);
        transition->drive(scheduledStep);
    }
    // Input stays off only while the transition goes on: one that stands still gives it back
    // (a pause key keeps working), and takes it again when it moves on.
    if (_eventDispatcher && transitionUnderway() == transition) {
        _eventDispatcher->setEnabled(!(scheduledStep > 0.0f));
    }
}

namespace {

// A scene the director lets go of without installing it, gone as the popped running scene
// would: its exit transition start, exit and cleanup, held across their handlers.
void leaveAsPopped(Scene* scene)
{
    RefGuard keep(scene);
    scene->onExitTransitionDidStart();
    scene->onExit();
    scene->cleanupOnLeave();
}

} // namespace

void Director::setNextScene(Scene* incoming, bool runningKept)
{
    const bool runningIsTransition = dynamic_cast<TransitionScene*>(_runningScene) != nullptr;
    auto* newTransition = dynamic_cast<TransitionScene*>(incoming);
    // A transition made while another scene showed, and kept for later, shows the scene that
    // shows now leaving (and exits it), not the one it was made over: the running scene, or
    // the incoming scene of the transition running, which then ends there.
    // One that brings in the very scene the running transition brings in shows leaving the
    // scene that one shows leaving (still running), else the scene itself.
    Scene* shown = TransitionScene::sceneAfter(_runningScene);
    if (newTransition && shown && newTransition->getInScene() == shown && runningIsTransition) {
        Scene* leaving = static_cast<TransitionScene*>(_runningScene)->getOutScene();
        if (leaving && leaving->isRunning()) {
            shown = leaving;
        }
    }
    if (newTransition && shown && dynamic_cast<TransitionScene*>(shown) == nullptr &&
        newTransition->getOutScene() != nullptr && newTransition->getOutScene() != shown) {
        // The scene it was made over is let go of, and it may be owed its leave (one another
        // transition exited while this one showed it): the leaving list settles it at the next
        // apply, unless the director keeps or shows it then.
        owedLeave(newTransition->getOutScene());
        newTransition->takeOutgoingScene(shown);
    }
    // A transition shows the running scene leaving and manages its exit; one asked for while
    // another ran shows that one's incoming scene instead (TransitionScene::sceneAfter), and
    // the running transition leaves as it would for any other scene.
    const bool runningLeaves =
        newTransition == nullptr || (runningIsTransition && newTransition->getOutScene() != _runningScene);

    // A transition manages the enter and exit calls of the scenes it joins. One that leaves
    // the view leaves the stack with it (a push over it took its incoming scene in its place).
    // It is cleaned up only when the requests let go of it: one they kept on the stack comes back
    // with its updates and actions.
    // Whether the stack keeps it is read as the apply began, before any handler ran: a handler
    // that takes it off the stack (a pop asked for from its exit, or from the cleanup of a
    // scene let go of before the switch) lets go of it at the next frame, through the leaving
    // list, and cleaning it up here too would clean it up a frame early.
    if (runningLeaves && _runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        if (!runningKept && !isSceneOnStack(_runningScene)) {
            _runningScene->cleanupOnLeave();
        }
    }
    _incomingScene = nullptr;

    // The callbacks above may have emptied the stack (popScene ends the run): then there is
    // nothing to hand over to, the running scene goes, and end() does the rest. A scene that a
    // transition entered already leaves as the popped running scene would.
    if (incoming && _scenesStack.empty()) {
        if (incoming->isRunning()) {
            leaveAsPopped(incoming);
        } else if (runningIsTransition) {
            // A transition that never starts leaves the scenes the running one kept running
            // for it: they go as the popped running scene would.
            auto* outgoingTransition = static_cast<TransitionScene*>(_runningScene);
            // The transition holds both scenes; held itself, the second stays while the first's
            // handlers run.
            RefGuard keepTransition(outgoingTransition);
            for (Scene* kept : {outgoingTransition->getInScene(), outgoingTransition->getOutScene()}) {
                if (kept && kept->isRunning() && !holdsScene(kept, outgoingTransition)) {
                    leaveAsPopped(kept);
                }
            }
        }
        // The scene that shows, which the dropped transition was to show leaving and exit (so
        // it did not leave above), leaves as the popped running scene would: nothing else
        // would ever exit it, the director's end included.
        if (!runningLeaves && _runningScene && _runningScene != incoming && _runningScene->isRunning()) {
            leaveAsPopped(_runningScene);
        }
        LY_SAFE_RELEASE(incoming);
        incoming = nullptr;
    }

    Scene* outgoing = _runningScene;
    _runningScene = incoming;
    LY_SAFE_RELEASE(outgoing);

    // After a transition the new scene is entered only when the transition has not entered
    // it already: another scene installed while it ran would otherwise never run.
    if (_runningScene && (!runningIsTransition || !_runningScene->isRunning())) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

void Director::runWithScene(Scene* scene)
{
    // Misuse is reported and the start goes on: pushScene refuses a null scene by itself.
    LYASSERT(scene != nullptr,
             "This command can only be used to start the Director. There is already a scene present.");
    LYASSERT(_runningScene == nullptr, "_runningScene should be null");

    pushScene(scene);
    startAnimation();
}

bool Director::acceptsScene(const Scene* scene) const
{
    // A child's enter and exit follow its parent's: as the director's scene as well it would
    // be exited (or cleaned up) by its parent's tree while still shown, or entered twice.
    if (scene->getParent() != nullptr) {
        LYASSERT(false, "A scene that is a child of another node cannot be run by the director");
        return false;
    }
    return true;
}

Scene* Director::joiningScene(Scene* scene)
{
    // A transition that has handed over is done for good: asked for again (the running one,
    // in the frame of its hand-over, or one a script kept), it stands for the scene it
    // brought in, which would otherwise wait under a transition that never moves again.
    auto* transition = dynamic_cast<TransitionScene*>(scene);
    if (transition != nullptr && transition->hasHandedOver() && transition->getInScene() != nullptr) {
        scene = transition->getInScene();
    }
    // Its stay begins, and the stay of the scene a transition brings in: each is cleaned up once
    // when the requests let go of it again.
    scene->beginStay();
    if (Scene* after = TransitionScene::sceneAfter(scene); after != scene) {
        after->beginStay();
    }
    return scene;
}

void Director::pushScene(Scene* scene)
{
    if (scene == nullptr) {
        LYASSERT(false, "the scene should not null");
        return;
    }
    if (!acceptsScene(scene)) {
        return;
    }
    scene = joiningScene(scene);
    // A transition on top of the stack (running or about to) ends before a scene goes over
    // it: its incoming scene takes its slot as at its hand-over, so that the transition never
    // waits under another scene, and a pop comes back to the scene it was bringing in.
    if (!_scenesStack.empty()) {
        Scene* top = _scenesStack.back();
        Scene* after = TransitionScene::sceneAfter(top);
        if (after != top) {
            leaveLater(top);
            _scenesStack.replace(_scenesStack.size() - 1, after);
        }
    }
    _sendCleanupToScene = false;
    _scenesStack.pushBack(scene);
    _nextScene = scene;
}

Director::SceneHold Director::sceneHold(const Node* node, const Scene* besides) const
{
    if (node == nullptr) {
        return SceneHold::NONE;
    }
    SceneHold hold = SceneHold::NONE;
    const auto look = [node, besides, &hold](const Scene* scene) {
        if (scene == nullptr) {
            return;
        }
        if (scene == node) {
            hold = SceneHold::KEPT;
            return;
        }
        const auto* transition = dynamic_cast<const TransitionScene*>(scene);
        if (transition != nullptr && transition != besides &&
            (transition->getInScene() == node || transition->getOutScene() == node) && hold == SceneHold::NONE) {
            hold = SceneHold::SHOWN;
        }
    };
    look(_runningScene);
    look(_nextScene);
    look(_incomingScene);
    for (const Scene* each : _scenesStack) {
        look(each);
    }
    return hold;
}

bool Director::holdsScene(const Node* node, const Scene* besides) const
{
    if (sceneHold(node, besides) != SceneHold::NONE) {
        return true;
    }
    for (const Vector<Scene*>* leaving : {&_leavingScenes, &_leavingAfterApply}) {
        for (const Scene* each : *leaving) {
            if (each == node) {
                return true;
            }
        }
    }
    return false;
}

bool Director::leavesNow(Scene* scene, const Scene* besides)
{
    if (scene == nullptr || _leavingScenes.contains(scene) || _leavingAfterApply.contains(scene)) {
        return false;
    }
    switch (sceneHold(scene, besides)) {
    case SceneHold::NONE:
        return true;
    case SceneHold::SHOWN:
        owedLeave(scene);
        return false;
    case SceneHold::KEPT:
        break;
    }
    return false;
}

bool Director::isSceneOnStack(const Scene* scene) const
{
    for (const Scene* each : _scenesStack) {
        if (each == scene) {
            return true;
        }
    }
    return false;
}

void Director::replaceScene(Scene* scene)
{
    LYASSERT(_runningScene, "Use runWithScene: instead to start the director");
    if (scene == nullptr) {
        LYASSERT(false, "the scene should not be null");
        return;
    }
    if (!acceptsScene(scene)) {
        return;
    }
    if (_scenesStack.empty()) {
        // Nothing was ever started: there is no top to replace.
        return;
    }
    scene = joiningScene(scene);

    if (scene == _nextScene) {
        return;
    }

    // The scene it takes the place of (the one to come, or the one that shows) leaves at the
    // apply, unless the director shows or keeps it then (the running scene itself, one lower on
    // the stack, or one a transition shows).
    const ssize_t index = _scenesStack.size() - 1;
    leaveLater(_scenesStack.at(index));
    _sendCleanupToScene = true;
    _scenesStack.replace(index, scene);
    _nextScene = scene;
}

void Director::popScene()
{
    LYASSERT(_runningScene != nullptr, "running scene should not null");
    if (_scenesStack.empty()) {
        return;
    }

    // A pending scene that leaves the stack now would be gone before it could run. Whatever
    // leaves the stack leaves at the apply, unless a request puts it back.
    if (_scenesStack.back() == _nextScene) {
        _nextScene = nullptr;
    }
    leaveLater(_scenesStack.back());
    _scenesStack.popBack();
    const ssize_t c = _scenesStack.size();

    if (c == 0) {
        end();
    } else {
        _sendCleanupToScene = true;
        _nextScene = _scenesStack.at(c - 1);
    }
}

void Director::popToRootScene()
{
    popToSceneStackLevel(1);
}

void Director::popToSceneStackLevel(int level)
{
    LYASSERT(_runningScene != nullptr, "A running Scene is needed");
    const ssize_t c = _scenesStack.size();

    if (level == 0) {
        end();
        return;
    }
    if (level < 0 || level >= c) {
        return;
    }

    // Each scene above the level leaves at the apply, top first: the one the director shows
    // at the switch, and the others once nothing holds them (one kept lower on the stack
    // stays, one a transition shows waits for it).
    while (_scenesStack.size() > level) {
        leaveLater(_scenesStack.back());
        _scenesStack.popBack();
    }

    _nextScene = _scenesStack.back();
    _sendCleanupToScene = true;
}

void Director::end()
{
    _purgeDirectorInNextLoop = true;
}

void Director::endScenes()
{
    // Its handlers run while this call (and its caller) still use the director.
    HostHold hold("the scenes' end");
    // Taken out whole first, so that a handler asking for a scene change (or for the running
    // scene) meets a director that holds none; held until every handler has run.
    Scene* running = _runningScene;
    _runningScene = nullptr;
    _nextScene = nullptr;
    Vector<Scene*> stack(std::move(_scenesStack));
    _scenesStack.clear();
    Vector<Scene*> leaving(std::move(_leavingScenes));
    _leavingScenes.clear();
    for (Scene* scene : _leavingAfterApply) {
        if (!leaving.contains(scene)) {
            leaving.pushBack(scene);
        }
    }
    _leavingAfterApply.clear();

    // A running transition exits and cleans up both scenes it shows itself (nothing holds
    // them any more); the others, let go of or kept on the stack, are still owed theirs.
    auto* transition = dynamic_cast<TransitionScene*>(running);
    Vector<Scene*> handledByTransition;
    if (transition) {
        for (Scene* shown : {transition->getInScene(), transition->getOutScene()}) {
            if (shown) {
                handledByTransition.pushBack(shown);
            }
        }
    }
    if (running) {
        if (running->isRunning()) {
            running->onExit();
        }
        running->cleanupOnLeave();
    }
    // Those let go of first, in order; then the scenes of the stack, exited when covered, top
    // first, as popping them one by one would: each is cleaned up once.
    std::vector<Scene*> order;
    for (Scene* scene : leaving) {
        order.push_back(scene);
    }
    for (ssize_t i = stack.size() - 1; i >= 0; --i) {
        order.push_back(stack.at(i));
    }
    std::vector<Scene*> cleaned;
    for (Scene* scene : order) {
        if (scene == running || handledByTransition.contains(scene) ||
            std::find(cleaned.begin(), cleaned.end(), scene) != cleaned.end()) {
            continue;
        }
        cleaned.push_back(scene);
        if (scene->isRunning()) {
            scene->onExit();
        }
        scene->cleanupOnLeave();
    }
    stack.clear();
    leaving.clear();
    handledByTransition.clear();
    LY_SAFE_RELEASE(running);
}

void Director::pause()
{
    if (_paused) {
        return;
    }
    _oldAnimationInterval = _animationInterval;
    setAnimationInterval(kPausedAnimationInterval);
    _paused = true;
    // A transition under way stands still: input is on while it does.
    if (_eventDispatcher && transitionUnderway()) {
        _eventDispatcher->setEnabled(true);
    }
}

void Director::resume()
{
    if (!_paused) {
        return;
    }
    setAnimationInterval(_oldAnimationInterval);
    _paused = false;
    _deltaTime = 0.0f;
    // The time spent paused is not a step.
    setNextDeltaTimeZero(true);
    // A transition under way goes on: input is off again until its hand-over.
    if (_eventDispatcher && transitionUnderway() && _scheduler && _scheduler->getTimeScale() > 0.0f) {
        _eventDispatcher->setEnabled(false);
    }
}

void Director::purgeCachedData()
{
    FontFNT::purgeCachedData();
    FontAtlasCache::purgeCachedData();
    if (_openGLView) {
        SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
    }
    if (_openGLView && _textureCache) {
        _textureCache->removeUnusedTextures();
        log("%s\n", _textureCache->getCachedTextureInfo().c_str());
    }
    FileUtils::getInstance()->purgeCachedEntries();
}

void Director::purgeDirector()
{
    // Threads posting to the main thread from now on wait for the next director, and so do
    // the listeners that follow the running director.
    if (this == s_SharedDirector) {
        Scheduler::setMainThreadScheduler(nullptr);
        EventDispatcher::setMainThreadDispatcher(nullptr);
    }
    if (_scheduler) {
        _scheduler->unscheduleAll();
    }
    if (_eventDispatcher) {
        _eventDispatcher->setEnabled(false);
    }

    endScenes();

    stopAnimation();

    releaseStatsLabels();

    FontFNT::purgeCachedData();
    FontFreeType::shutdownFreeType();

    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();

    DrawPrimitives::free();
    GLProgramCache::destroyInstance();
    GLProgramStateCache::destroyInstance();

    FileUtils::destroyInstance();
    UserDefault::destroyInstance();
    // Changes kept while another process held a file's lock, and the user defaults' values it
    // held back, are written now: all of them waiting together, within one bound. What still
    // cannot be written is the host's to say (the runner's last lines), or said here.
    std::vector<UnwrittenChanges> lost = writeKeptChangesAtTheEnd({&UserDefault::writeAtTheEnd});
    if (s_unwrittenAtTheEnd) {
        s_unwrittenAtTheEnd(std::move(lost));
    } else {
        for (const UnwrittenChanges& left : lost) {
            log("%s: %zu change(s) not written at the end of the run: %s%s", left.target.c_str(), left.changes,
                left.reason.c_str(), namedChanges(left).c_str());
        }
    }

    GL::invalidateStateCache();

    destroyTextureCache();

    if (_openGLView) {
        _openGLView->end();
        _openGLView->release();
        _openGLView = nullptr;
    }

    release();
}

void Director::destroyTextureCache()
{
    if (_textureCache) {
        _textureCache->waitForQuit();
        LY_SAFE_RELEASE_NULL(_textureCache);
    }
}

void DisplayLinkDirector::startAnimation()
{
    // A failed read keeps the previous start; the zero step below skips that frame anyway.
    readTimeOfDay(_lastUpdate);
    _invalid = false;
    // The application rebuilds the frame driver's link; a process without an application
    // object (tools, tests) sets the frame driver itself.
    if (Application* app = Application::getInstance()) {
        app->setAnimationInterval(_animationInterval);
    } else {
        LYDirectorCaller::sharedDirectorCaller()->setAnimationInterval(_animationInterval);
    }
    // The time the animation stood still is not a step.
    setNextDeltaTimeZero(true);
}

void DisplayLinkDirector::mainLoop()
{
    // A pass asked for inside another (or inside its purge) would purge the director, or draw
    // a frame, under the one that still uses it: the end a script asked for (endToLua) comes
    // at the next pass of the loop itself.
    if (s_frameDepth > 0) {
        refuseCall("Director::mainLoop: refused inside a frame under way; the frame goes on and the loop's next pass "
                   "does what was asked");
        return;
    }
    // The host that holds the director across the script's call goes on using it after: the end
    // stays asked for, and the loop's first pass once the host lets go of it carries it out.
    if (_purgeDirectorInNextLoop && s_hostHoldDuring != nullptr) {
        refuseCall((std::string("Director::mainLoop: refused during ") + s_hostHoldDuring +
                    ", which holds the director; the end asked for comes at the loop's next pass after it")
                       .c_str());
        return;
    }
    FrameUnderway pass;
    if (_purgeDirectorInNextLoop) {
        _purgeDirectorInNextLoop = false;
        purgeDirector();
        return;
    }
    if (_invalid) {
        return;
    }
    s_loopDrawsNext = true;
    drawScene();
    s_loopDrawsNext = false;
    if (AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool()) {
        pool->clear();
    }
    node_life::checkFrame(this);
    // The user defaults write what was set on their own schedule, counted in frames' time.
    UserDefault::directorFrameEnded(_deltaTime);
    // Changes kept while another process held a file's lock: tried again without waiting. Still
    // busy, they stay kept; dropped for any other failure, that is said.
    for (const UnwrittenChanges& left : writeKeptChanges(false)) {
        if (!left.kept) {
            log("%s was not written: %s", left.target.c_str(), left.reason.c_str());
        }
    }
}

void DisplayLinkDirector::stopAnimation()
{
    _invalid = true;
}

void DisplayLinkDirector::setAnimationInterval(double interval)
{
    // The frame clock counts it in whole refreshes, and resume restores it.
    if (!acceptPositiveFinite("Director::setAnimationInterval", interval)) {
        return;
    }
    _animationInterval = interval;
    if (!_invalid) {
        stopAnimation();
        startAnimation();
    }
}

} // namespace lyra
