#pragma once

#include "processor/Trubaxon.h"

// Small non-polymorphic bases that name a model; models and their editor panels share them.
class NoAmp
{
};

class ZumetAmp
{
public:
    const juce::String ampId { Trubaxon::ampIds[1].toString() };
};

class KelvoAmp
{
public:
    const juce::String ampId { Trubaxon::ampIds[2].toString() };
};

class OstraAmp
{
public:
    const juce::String ampId { Trubaxon::ampIds[3].toString() };
};

class NoCab
{
public:
    const juce::String cabId { Trubaxon::cabIds[0].toString() };
};

class IRCab
{
public:
    const juce::String cabId { Trubaxon::cabIds[1].toString() };
};
