#pragma once

#include "ClipsteadCore/Faces/FaceAnalyzer.h"

// dlib and OpenCV, and the many libraries behind them, live in a module of their own that is opened at the
// first face analysis, so starting the application does not load them.
namespace FaceModule {

// The module's entry point: a new analyzer that reads its landmark model from `modelPath` at its first
// analysis. The caller owns it.
using MakeAnalyzer = FaceAnalyzer *(*)(const QString &modelPath);
inline constexpr char makeAnalyzerSymbol[] = "clipsteadMakeFaceAnalyzer";

}
