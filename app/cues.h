#pragma once

// The sound cues: short WAV files from the program folder's "sounds/", played without waiting.
// A missing file or a machine without sound output plays nothing and tells nobody.

#include <QString>
#include <QtGlobal>

#include <functional>

void playSound(const QString& fileName);
void playInitSound();
void playCompleteSound(bool success);
// Failure bits 0..6 play the failure cue; else warning bits 8..14 the warning cue; else nothing.
void playUswSound(quint16 statusWord);

// The file each cue plays; empty when the status word calls for none.
QString completeSoundFile(bool success);
QString uswSoundFile(quint16 statusWord);

// Tests watch which cues are asked for (the file names); an empty function stops watching.
void setCueObserver(std::function<void(const QString&)> observer);
