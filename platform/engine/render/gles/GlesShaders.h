#pragma once
// GLSL ES 3.00 sources of the GLES backend's programs.
namespace propyard::gles {

enum class Program { Lit, Unlit, Liquid, Depth, Mask, Sky, OutlineDilate, OutlineComposite, Composite, BloomPrefilter, Blur, Count };

struct ProgramSource {
    const char* name;
    const char* vertex;
    const char* fragment;
};

const ProgramSource& SourceOf(Program p);

} // namespace propyard::gles
