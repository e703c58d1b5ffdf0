// Conversions between the engine's float values and the rigid-body library's doubles, and
// the checks every value passes before it reaches the library.
#pragma once

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <cstdio>

#include <stdexcept>
#include <string>
#include <utility>

#include "base/Macros.h"
#include "math/Geometry.h"
#include "math/Vec2.h"

namespace lyra {

// A check compiled into the physics library that failed: the library reports it through
// cpMessage before it would end the process, and the engine's definition of that function
// throws this instead, back to the engine's call into the library (the library is built with
// unwind tables, so the error passes through its frames). Only thrown while such a call is
// guarded (see PhysicsHelper::tryLibrary); unguarded, the report is logged and the library
// ends the process as it was built to.
class PhysicsLibraryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PhysicsHelper
{
public:
    static Vec2 cpv2point(const cpVect& v) { return Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); }
    static cpVect point2cpv(const Vec2& p) { return cpv(p.x, p.y); }
    static Size cpv2size(const cpVect& v) { return Size(static_cast<float>(v.x), static_cast<float>(v.y)); }
    static cpVect size2cpv(const Size& s) { return cpv(s.width, s.height); }
    static float cpfloat2float(cpFloat f) { return static_cast<float>(f); }
    static cpFloat float2cpfloat(float f) { return static_cast<cpFloat>(f); }

    static Vec2* cpvs2points(const cpVect* cpvs, Vec2* out, int count)
    {
        for (int i = 0; i < count; ++i) {
            out[i] = cpv2point(cpvs[i]);
        }
        return out;
    }
    static cpVect* points2cpvs(const Vec2* points, cpVect* out, int count)
    {
        for (int i = 0; i < count; ++i) {
            out[i] = point2cpv(points[i]);
        }
        return out;
    }

    // The library aborts the process on a value it cannot simulate (NaN, an infinity, a
    // negative coefficient, a mass or moment of 0), at once or at the next step: the engine
    // refuses such a value first, keeps what it had and says so once, naming the setter, as a
    // refused call (told at the script's line when a script made it).
    static void refuse(const char* setter, const std::string& why)
    {
        refuseCall(std::string(setter) + ": " + why);
    }
    static std::string number(double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    static bool acceptFinite(const char* setter, float value)
    {
        if (std::isfinite(value)) {
            return true;
        }
        refuse(setter, "refused " + number(value) + ", which is not a finite number; the old value is kept");
        return false;
    }
    static bool acceptFinite(const char* setter, const Vec2& value)
    {
        if (std::isfinite(value.x) && std::isfinite(value.y)) {
            return true;
        }
        refuse(setter, "refused (" + number(value.x) + ", " + number(value.y) +
                           "), which is not a finite point; the old value is kept");
        return false;
    }
    static bool acceptFinite(const char* setter, const Vec2* points, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (!acceptFinite(setter, points[i])) {
                return false;
            }
        }
        return true;
    }
    // Runs `call`, into the library. A library check that fails inside it ends the call and
    // not the process: answers the library's message, empty when the call went through. The
    // library's state is what the check found (a check inside a step leaves the space locked
    // with its step half done); the caller decides what can still be done with it.
    template <class Call> static std::string tryLibrary(Call&& call)
    {
        LibraryCallScope scope;
        try {
            std::forward<Call>(call)();
        } catch (const PhysicsLibraryError& error) {
            return error.what()[0] ? error.what() : "a check of the physics library failed";
        }
        return {};
    }
    // The same, a failed check refused as the named call of the engine, at the script's line
    // when a script made it; answers whether the call went through.
    template <class Call> static bool callLibrary(const char* what, Call&& call)
    {
        const std::string error = tryLibrary(std::forward<Call>(call));
        if (error.empty()) {
            return true;
        }
        refuse(what, "refused by the physics library: " + error);
        return false;
    }
    // Whether a guarded call into the library is running on this thread.
    static bool isLibraryCallGuarded();

    // Finite and not below 0.
    static bool acceptNonNegative(const char* setter, float value)
    {
        if (std::isfinite(value) && value >= 0) {
            return true;
        }
        refuse(setter, "refused " + number(value) + ", which is not a finite number of 0 or more; the old value is kept");
        return false;
    }
    // Not below 0, and no NaN; an infinity stands for "no limit" or an infinite mass.
    static bool acceptNonNegativeOrInfinite(const char* setter, float value)
    {
        if (value >= 0) {
            return true;
        }
        refuse(setter, "refused " + number(value) + ", which is not a number of 0 or more; the old value is kept");
        return false;
    }
    // More than 0, and no NaN; an infinity stands for an infinite mass or moment. A body's
    // mass and moment: the library cannot simulate a body of mass or moment 0.
    static bool acceptPositiveOrInfinite(const char* setter, float value)
    {
        if (value > 0) {
            return true;
        }
        refuse(setter, "refused " + number(value) + ", which is not a number more than 0; the old value is kept");
        return false;
    }

private:
    struct LibraryCallScope
    {
        LibraryCallScope();
        ~LibraryCallScope();
        LibraryCallScope(const LibraryCallScope&) = delete;
        LibraryCallScope& operator=(const LibraryCallScope&) = delete;
    };
};

} // namespace lyra
