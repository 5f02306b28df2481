#pragma once

class FixtureDefinition;

// The fixture definitions library the fuzz targets read fixtures against: a
// library without files (the data folder is a fresh temporary one) holding one
// definition with a slider, installed where fixtures find it, with every
// question about a conflicting definition answered Ignore.
// Call once, after the application object exists.
void installFuzzFixtureLibrary();
// The definition the library starts with.
FixtureDefinition *fuzzFixtureDefinition();
// Deletes the definitions that inputs added and that no fixture uses any more,
// so that the library does not grow over a run.
void forgetAddedFixtureDefinitions();
