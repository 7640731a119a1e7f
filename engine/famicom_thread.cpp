#include "engine/famicom_thread.h"

// Placeholder until the worker lands.
FamicomThread::FamicomThread(QObject *parent) : QThread(parent) {}
FamicomThread::~FamicomThread() = default;
void FamicomThread::canceled() { cancelRequested = 1; }
void FamicomThread::run() { emit set_progress(1, 1); emit error(0); }
