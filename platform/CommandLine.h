#pragma once
// The process command line as the platform's ParamStr gives it: index 0 is the
// full path of the running executable, then the arguments in order. Available
// before (and without) an application object.

#include <QString>
#include <QStringList>

// ParamStr(0): the full path of the running executable.
QString ApplicationExeName();
// ParamStr(0) .. ParamStr(ParamCount).
QStringList CommandLineParams();

// Tests give the process another command line (index 0 included); an empty
// list restores the real one.
void SetCommandLineParamsForTesting(const QStringList& params);
