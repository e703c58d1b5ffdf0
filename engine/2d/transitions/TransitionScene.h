// A scene that stands in for the running scene while the view changes from the scene that
// was showing (the outgoing scene) to a new one (the incoming scene). It draws both scenes
// itself, moves or covers them with actions, keeps every input event switched off while it
// runs, and at its end asks the director to replace it with the incoming scene.
//
// The two scenes are not children: the transition retains both, visits them from its own
// draw, and makes their enter and exit calls itself (the director, seeing a transition,
// makes none of them). finish() ends the transition; the switch to the incoming scene is
// scheduled and happens on a later frame, never inside finish.
//
// A transition that is replaced before it has handed over (a script installs another scene
// while it runs) exits the incoming scene it entered, cleans it up and stops the actions it
// started, so that no node stays marked running and nothing is kept alive by its actions.
// Such a superseded transition never installs its incoming scene: when its own end comes
// (it may still be showing as the outgoing scene of the transition that replaced it), the
// hand-over does nothing unless it is still the director's running scene with nothing else
// pending. The scene asked for last wins. Each scene gets one exit and one cleanup per time
// it leaves the stage, whoever of the director and the transition makes them: the transition
// cleans up a scene it showed only when the director neither keeps it nor owes it its leave.
//
// Every transition that drives itself ends: the director steps it each frame by the
// scheduler's time, and one whose actions can no longer end it (stopped, or their nodes
// paused) hands over a little after its duration. While it stands still (director paused,
// time scale 0) it keeps input on. A plain TransitionScene, which runs nothing, waits for
// its finish.
//
// The incoming scene cannot itself be a transition: initWithDuration refuses one, logging
// "A transition cannot be the incoming scene of another transition", and the factories return
// null, so a script's replaceScene gets nothing and the running scene stays. (Transitions
// are chained by replacing one with the next, not by nesting.)
//
// Main thread only. Factories return null, after the report "Argument scene must be
// non-nil", when the incoming scene is null, and after an engine message when either scene
// draws the transition (a running scene holding it as a child) or would make a tree span
// more than kMaxTreeLevels levels. A scene that holds one of the scenes is refused the
// transition as a child.
#pragma once

#include <memory>
#include <vector>

#include "2d/Scene.h"

namespace lyra {

class Action;
class CallFunc;

class TransitionScene : public Scene
{
public:
    // Which way the flip transitions turn; they test only these two values, any other
    // behaves as neither.
    enum Orientation : int
    {
        ORIENTATION_0 = 0,
        ORIENTATION_1 = 1,
    };

    // Autoreleased; null when initialisation fails.
    static TransitionScene* create(float t, Scene* scene);

    ~TransitionScene() override;

    // False, after the report, for a null scene, and after the log line for a transition.
    // The outgoing scene is the director's running scene, or the incoming scene of the
    // transition running (see sceneAfter), a new empty scene when there is none; an incoming
    // scene equal to it is reported and accepted. Called again, it takes the new scenes in
    // place of the old ones.
    bool initWithDuration(float t, Scene* scene);

    // The scene that stands for `scene` once what it shows is over: a transition's incoming
    // scene, any other scene (or null) itself. A scene change asked for over a transition
    // (a push, another transition) finds that scene in the transition's place, so that the
    // transition ends and never waits under, or inside, another scene.
    static Scene* sceneAfter(Scene* scene);

    // Puts both scenes back to their plain placement and schedules the hand-over.
    void finish();
    // Entered and not yet handed over: going towards its hand-over.
    bool isUnderway() const { return _entered && !_handedOver && isRunning(); }
    // Whether it has handed its place over to its incoming scene: it is done for good.
    bool hasHandedOver() const { return _handedOver; }
    // The director's step of a transition under way, by the frame's scheduled time (0 when it
    // stands still): past its duration and a margin, one that drives itself hands over.
    void drive(float scheduledStep);
    // The incoming scene shown, then the outgoing scene hidden.
    void hideOutShowIn();

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    // A script may remove the transition's own parts (it is the running scene while it runs):
    // a removal that takes away a node the transition's finishing actions run on ends the
    // transition at once, instead of leaving it running for ever.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const { return _outScene; }
    // The director, as it starts a transition made while another scene ran: the scene it
    // replaces now is the one shown leaving. False, with the report, when the scene cannot be
    // held by this transition (the outgoing scene is then left as it was).
    bool takeOutgoingScene(Scene* outgoing);
    float getDuration() const { return _duration; }
    bool isInSceneOnTop() const { return _isInSceneOnTop; }

protected:
    TransitionScene();

    // Sets the drawing order; the base puts the incoming scene on top.
    virtual void sceneOrder();
    void appendHeldNodes(std::vector<const Node*>& held) const override;

    // The scheduled second half of finish: hands the view over to the incoming scene.
    void setNewScene(float dt);

    // Runs the action on the target and remembers both, so that a transition replaced before
    // its end can stop what it started.
    Action* runTransitionAction(Node* target, Action* action);
    // A CallFunc that calls the function while this transition lives and does nothing after:
    // the actions that hold it may outlive the transition.
    CallFunc* transitionCall(std::function<void()> function);
    // transitionCall of finish().
    CallFunc* finishCall();
    // The grid size of a tiled effect over the window with the given rows: as many columns
    // as give the tiles the window's aspect ((int)(rows · width / height)), held to what a
    // TiledGrid3D takes, so that a window of no height or of an extreme aspect still gives a
    // size the effect accepts.
    static Size tiledGridOverWindow(int rows);

    Scene* _inScene;
    Scene* _outScene;
    float _duration;
    bool _isInSceneOnTop;
    bool _isSendCleanupToScene;

private:
    // Stops and lets go of the actions runTransitionAction started.
    void stopTransitionActions();
    // Finishes at once when a removal took a node its actions run on out of this transition.
    void finishIfPartsGone();

    // setNewScene has run.
    bool _handedOver = false;
    bool _entered = false;
    // At the exit, the incoming scene was the one the director was about to run.
    bool _inSceneTookOver = false;
    // finish has run since the enter.
    bool _finished = false;
    // It started actions of its own (every kind but the plain bases).
    bool _drivesItself = false;
    // The director's steps since the enter, and the scheduled time they brought.
    int _drivenFrames = 0;
    float _drivenTime = 0.0f;
    // The exit left the incoming scene behind (another scene came instead): the cleanup
    // that follows cleans it up, once.
    bool _inSceneExited = false;
    // Shared with the CallFuncs of transitionCall; reset first thing in the destructor.
    std::shared_ptr<TransitionScene*> _self;

    struct StartedAction
    {
        Node* target;
        Action* action;
    };
    std::vector<StartedAction> _startedActions;
};

} // namespace lyra
