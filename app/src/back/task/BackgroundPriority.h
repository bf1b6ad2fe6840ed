#pragma once

// Long work started for the user (the task thread with the threads it
// starts, and the engine process) runs below the GUI thread's CPU priority.
// A software OpenGL view draws on every core; without this a running task
// takes the cores a frame needs, and orbiting stutters. With idle cores the
// work runs as fast as before.
namespace background {

// How many steps of niceness background work lies below its starter.
constexpr int kNiceIncrement = 10;

// Lowers the calling thread's priority by kNiceIncrement (at most to the
// lowest). Threads it starts afterwards, and programs it spawns, inherit
// the lower priority; a thread cannot raise it again, so a spawn that
// should run lower is made from a thread of its own.
void lowerCurrentThread();

// The niceness of the calling thread.
int currentThreadNice();

}  // namespace background
