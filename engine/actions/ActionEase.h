// Ease actions: each wraps an interval action (the inner action, retained) and runs it on a
// distorted clock, handing it curve(t) for every update(t), with a curve of tweenfunc. The
// ease's duration is the inner action's at the time of wrapping. Factories answer null (after
// the report) for a null inner action.
//
// Reversal: the exponential, sine, elastic, bounce and back families turn an in-curve into an
// out-curve and back; the rate, quadratic, quartic, quintic, circular and cubic families keep
// their own class; EaseIn and EaseOut reverse with rate 1/rate.
#pragma once

#include "actions/Action.h"

namespace lyra {

// Base of the eases: it holds one inner action and forwards start, stop and time to it. The
// factories build on make(), so an ease they return has its inner action. An object on which
// initWithAction() has not succeeded must not be started, stopped, updated, cloned or reversed,
// because those steps use _inner without a test.
class ActionEase : public ActionInterval
{
public:
    // False (after the report) for a null action.
    bool initWithAction(ActionInterval* action);
    virtual ActionInterval* getInnerAction();

    // Declared again as pure to narrow the return type: a caller that holds an ActionEase gets an
    // ActionEase back without a cast, and each concrete class has to supply both operations.
    ActionEase* clone() const override = 0;
    ActionEase* reverse() const override = 0;
    // A subclass that overrides this or stop() has to call the version here, or pass the call to
    // the inner action itself; otherwise the inner action would be updated without having been
    // started.
    void startWithTarget(Node* target) override;
    void stop() override;
    // Passes t unchanged.
    void update(float time) override;

protected:
    ActionEase() = default;
    ~ActionEase() override;
    void appendHeldActions(std::vector<const Action*>& held) const override;

    // Constructs, wraps and autoreleases; null (the object released again) when the inner
    // action is null. Quietly null for a null inner action when quiet is set: a reverse or
    // clone of the inner action that failed has already been reported.
    template <class T> static T* make(ActionInterval* action, bool quiet = false)
    {
        // Comes before the allocation, so a quiet null creates no object and does not reach the
        // assertion in initWithAction(). Without the flag, a null goes on and is reported there.
        if (action == nullptr && quiet) {
            return nullptr;
        }
        T* ease = new T();
        // This function owns the new object until it hands it on: failure gives it up at once with
        // release(), success leaves that to the pool through autorelease(). Just one of the two
        // may run, or the same reference would be given up twice.
        if (!ease->initWithAction(action)) {
            ease->release();
            return nullptr;
        }
        ease->autorelease();
        return ease;
    }

    // Null until initWithAction() succeeds, then held until the destructor. It is a plain pointer,
    // so changes must go through holdInner() and dropInner() to keep the hold balanced.
    ActionInterval* _inner = nullptr;
};

// Common base of the eases with a rate. The concrete classes read _rate in each update(), so the
// setter also works on a running ease, from its next update on.
class EaseRateAction : public ActionEase
{
public:
    void setRate(float rate) { _rate = rate; }
    float getRate() const { return _rate; }

    EaseRateAction* clone() const override = 0;
    EaseRateAction* reverse() const override = 0;

protected:
    EaseRateAction() = default;

    // create() overwrites this 0 after the wrapping, clone() copies the source's rate and
    // reverse() derives a new one from it.
    float _rate = 0.0f;
};

// Common base of the elastic eases. It is also what their reverse() returns, because EaseElasticIn
// reverses to EaseElasticOut and the two share no nearer type.
class EaseElastic : public ActionEase
{
public:
    float getPeriod() const { return _period; }
    void setPeriod(float fPeriod) { _period = fPeriod; }

    EaseElastic* clone() const override = 0;
    EaseElastic* reverse() const override = 0;

protected:
    EaseElastic() = default;

    // The same 0.3 that the factory without a period passes. A derived class can reach this
    // protected field only through its own type, so a reverse() that makes a different class hands
    // the period to that class's create() instead of setting the field.
    float _period = 0.3f;
};

// Adds no state. It gives the bounce eases one shared type, which reverse() needs because
// EaseBounceIn answers an EaseBounceOut and the other way round.
class EaseBounce : public ActionEase
{
public:
    EaseBounce* clone() const override = 0;
    EaseBounce* reverse() const override = 0;

protected:
    EaseBounce() = default;
};

// An ease shaped by four control values. The factory takes just the action, so the values have to
// be set on the result before the ease runs.
class EaseBezierAction : public ActionEase
{
public:
    // The control values start at 0 until setBezierParamer sets them.
    static EaseBezierAction* create(ActionInterval* action);

    virtual void setBezierParamer(float p0, float p1, float p2, float p3);

    EaseBezierAction* clone() const override;
    // The control values in reverse order.
    EaseBezierAction* reverse() const override;
    void update(float time) override;

protected:
    // make() is a member of ActionEase and calls new on this class, whose constructor is
    // protected. Friendship is not inherited, so each concrete ease has to grant it itself.
    friend class ActionEase;
    EaseBezierAction() = default;

    float _p0 = 0.0f;
    float _p1 = 0.0f;
    float _p2 = 0.0f;
    float _p3 = 0.0f;
};

// Declares one concrete rate ease. The bodies come from LY_EASE_RATE_IMPL in ActionEase.cpp, so a
// class added here needs a line there as well. reverse() can return the class itself because this
// family changes the rate and not the class.
#define LY_EASE_RATE_CLASS(NAME)                                                                               \
    class NAME : public EaseRateAction                                                                         \
    {                                                                                                          \
    public:                                                                                                    \
        static NAME* create(ActionInterval* action, float rate);                                              \
        NAME* clone() const override;                                                                          \
        NAME* reverse() const override;                                                                        \
        void update(float time) override;                                                                      \
                                                                                                               \
    protected:                                                                                                 \
        friend class ActionEase;                                                                               \
        NAME() = default;                                                                                      \
    };

LY_EASE_RATE_CLASS(EaseIn)
LY_EASE_RATE_CLASS(EaseOut)
LY_EASE_RATE_CLASS(EaseInOut)
#undef LY_EASE_RATE_CLASS

#define LY_EASE_ELASTIC_CLASS(NAME)                                                                            \
    class NAME : public EaseElastic                                                                            \
    {                                                                                                          \
    public:                                                                                                    \
        static NAME* create(ActionInterval* action);                                                           \
        static NAME* create(ActionInterval* action, float period);                                            \
        NAME* clone() const override;                                                                          \
        EaseElastic* reverse() const override;                                                                 \
        void update(float time) override;                                                                      \
                                                                                                               \
    protected:                                                                                                 \
        friend class ActionEase;                                                                               \
        NAME() = default;                                                                                      \
    };

LY_EASE_ELASTIC_CLASS(EaseElasticIn)
LY_EASE_ELASTIC_CLASS(EaseElasticOut)
LY_EASE_ELASTIC_CLASS(EaseElasticInOut)
#undef LY_EASE_ELASTIC_CLASS

#define LY_EASE_PLAIN_CLASS(NAME, BASE)                                                                        \
    class NAME : public BASE                                                                                   \
    {                                                                                                          \
    public:                                                                                                    \
        static NAME* create(ActionInterval* action);                                                           \
        NAME* clone() const override;                                                                          \
        BASE* reverse() const override;                                                                        \
        void update(float time) override;                                                                      \
                                                                                                               \
    protected:                                                                                                 \
        friend class ActionEase;                                                                               \
        NAME() = default;                                                                                      \
    };

LY_EASE_PLAIN_CLASS(EaseExponentialIn, ActionEase)
LY_EASE_PLAIN_CLASS(EaseExponentialOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseExponentialInOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseSineIn, ActionEase)
LY_EASE_PLAIN_CLASS(EaseSineOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseSineInOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseBounceIn, EaseBounce)
LY_EASE_PLAIN_CLASS(EaseBounceOut, EaseBounce)
LY_EASE_PLAIN_CLASS(EaseBounceInOut, EaseBounce)
LY_EASE_PLAIN_CLASS(EaseBackIn, ActionEase)
LY_EASE_PLAIN_CLASS(EaseBackOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseBackInOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuadraticActionIn, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuadraticActionOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuadraticActionInOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuarticActionIn, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuarticActionOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuarticActionInOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuinticActionIn, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuinticActionOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseQuinticActionInOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseCircleActionIn, ActionEase)
LY_EASE_PLAIN_CLASS(EaseCircleActionOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseCircleActionInOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseCubicActionIn, ActionEase)
LY_EASE_PLAIN_CLASS(EaseCubicActionOut, ActionEase)
LY_EASE_PLAIN_CLASS(EaseCubicActionInOut, ActionEase)
#undef LY_EASE_PLAIN_CLASS

} // namespace lyra
