// The Linux device side of the GL view, in one include for the application shell.
//
// GLView (declared with GLViewProtocol in platform/GLView.h) is implemented in GLViewImpl.cpp
// over the device view LYEAGLView; the frame driver LYDirectorCaller and its FrameClock stand
// in for the display link; MainScreen gives the screen's bounds and scale. A shell creates an
// LYEAGLView (or lets GLView::create make one), wraps it with GLView::createWithEAGLView,
// hands the GL view to the director, starts the frame driver and runs LYDirectorCaller::run.
#pragma once

#include "platform/GLView.h"
#include "platform/linux/FrameClock.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/MainScreen.h"
