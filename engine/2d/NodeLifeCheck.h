// The record of every live node that the test and fuzz processes keep, and the check made
// from it at the end of every frame: every node under the running scene (and under the scenes
// a running transition holds) is running, no other live node is, and a node's enter and exit
// alternate. A broken one is an engine invariant (base/Macros.h, LYINVARIANT): no order of
// script calls may reach it.
//
// Off unless a process turns it on (tests/common and tests/fuzz do, before their first node;
// the runner does with --check-nodes): off, no record is kept and each hook costs one test of
// a flag. Main thread only, as nodes are.
#pragma once

namespace lyra {

class Director;
class Node;

namespace node_life {

// Turns the record and the frame check on for the rest of the process. Nodes made before
// are not known to it, and are left out of the check.
void enable();
bool enabled();

// Called by Node itself: made, destroyed, its enter completed (running from now on), its
// exit begun (running no more). entered and exited report a node entered twice, or one that
// exits neither running nor entering.
void born(const Node* node);
void died(const Node* node);
void entered(const Node* node, bool wasRunning);
void exited(const Node* node, bool wasLive);

// The frame-end check over every live node the record knows.
void checkFrame(Director* director);

// How many nodes the record holds (for the tests of the record itself).
unsigned long liveCount();

// How many frame ends have been checked since the check was turned on.
unsigned long checkedFrames();

} // namespace node_life
} // namespace lyra
