#include "video/splat/load_error.h"

#include <fmt/core.h>

namespace nuvra::video::splat {
std::string MemoryShortfall::text() const {
    return fmt::format("needs {} MB of memory the system could not provide", megabytes);
}

std::string GpuBudgetError::text() const {
    if (kind == Kind::TooMany) return fmt::format("scene has {} Gaussians, this GPU can hold {}", first, second);
    return fmt::format("scene needs {} MB of video memory without harmonics, this GPU has {} MB free", first, second);
}

std::string PlyError::text() const {
    switch (kind) {
        case Kind::NotPly: return "not a PLY file";
        case Kind::NoEndHeader: return "PLY header has no end_header line";
        case Kind::Format: return "unsupported PLY format: " + name;
        case Kind::RanOut: return fmt::format("PLY body ran out of values after {} of {} vertices", first, second);
        case Kind::NotANumber: return "PLY body holds a value that is not a number: " + name;
        case Kind::HeaderLine: return "malformed PLY header line: " + name;
        case Kind::PropertyType: return "unknown PLY property type: " + name;
        case Kind::NoVertex: return "PLY has no vertex element";
        case Kind::MissingProperty: return "PLY vertex element is missing the " + name + " property";
        case Kind::PointCloud: return "PLY holds a plain point cloud, not trained Gaussians";
        case Kind::NoRanges: return "this PLY stores quantized values with no ranges to decode them by";
        case Kind::Chunks:
            return fmt::format("compressed PLY declares {} chunks for {} vertices, expected {}", first, second, third);
        case Kind::TooManyVertices: return fmt::format("PLY declares {} vertices, which exceeds the {} this reader accepts", first, second);
        case Kind::BodyEnded: return fmt::format("PLY body ended after {} of {} vertices", first, second);
        case Kind::TooManyRows:
            return fmt::format("PLY element {} declares {} rows, more than any file can hold", name, first);
        case Kind::ListProperty:
            return "PLY element " + name + " uses a list property, which this reader cannot stride over";
        case Kind::OutOfMemory: return "PLY does not fit in this machine's memory: " + shortfall.text();
    }
    return {};
}

std::string SplatFileError::text() const {
    if (kind == Kind::Length) return fmt::format(".splat length {} is not a multiple of the 32-byte record", first);
    return fmt::format(".splat holds {} records, which exceeds the {} this reader accepts", first, second);
}

std::string SpzError::text() const {
    switch (kind) {
        case Kind::NotSpz: return "not an .spz file";
        case Kind::Version: return fmt::format("unsupported .spz version {}", first);
        case Kind::TooMany: return fmt::format(".spz declares {} points, which exceeds the {} this reader accepts", first, second);
        case Kind::ShortBlock: return fmt::format(".spz {} block is short: {} of {} bytes", name, first, second);
        case Kind::Decompress: return "decompress " + name + ": " + detail;
        case Kind::Payload: return fmt::format(".spz declares a {}-byte payload, above the {}-byte ceiling", first, second);
    }
    return {};
}

std::string SogError::text() const {
    switch (kind) {
        case Kind::Read: return "read " + name + ": " + detail;
        case Kind::MetaJson: return "SOG meta.json is not valid JSON: " + detail;
        case Kind::Missing: return "SOG bundle is missing " + name;
        case Kind::TooMany: return fmt::format("SOG declares {} primitives, which exceeds the {} this reader accepts", first, second);
        case Kind::Plane: return "SOG " + name + " plane could not be decoded: " + detail;
        case Kind::PlaneTexels: return fmt::format("SOG {} plane holds {} texels for {} primitives", name, first, second);
        case Kind::NotSog: return "not a SOG bundle";
        case Kind::Compression:
            return fmt::format("SOG bundle entry {} uses compression method {}, which this reader cannot inflate", name,
                               first);
    }
    return {};
}

std::string KsplatError::text() const {
    switch (kind) {
        case Kind::TooSmall: return "file is too small to be a .ksplat";
        case Kind::Version: return fmt::format("unsupported .ksplat version {}.{}", first, second);
        case Kind::Compression: return fmt::format("unsupported .ksplat compression mode {}", first);
        case Kind::TooMany: return fmt::format(".ksplat declares {} primitives, which exceeds the {} this reader accepts", first, second);
        case Kind::SectionPastEnd: return fmt::format(".ksplat section {} runs past the end of the file", first);
        case Kind::SectionRoom:
            return fmt::format(".ksplat section {} declares {} primitives in room for {}", first, second, third);
        case Kind::CountMismatch:
            return fmt::format(".ksplat produced {} primitives where the header declared {}", first, second);
    }
    return {};
}

std::string SpxError::text() const {
    switch (kind) {
        case Kind::NotSpx: return "not an .spx file";
        case Kind::Version: return fmt::format("unsupported .spx version {}", first);
        case Kind::TooMany: return fmt::format(".spx declares {} primitives, which exceeds the {} this reader accepts", first, second);
        case Kind::BlockFormat: return fmt::format(".spx block format {} is not one this reader decodes", first);
        case Kind::Decompress: return "decompress .spx block: " + detail;
        case Kind::ShortBlock: return fmt::format(".spx block is shorter than its {} primitives need", first);
        case Kind::WebpPlane: return ".spx WebP plane could not be decoded: " + detail;
        case Kind::WebpTooLarge:
            return fmt::format(".spx block holds WebP images of more than the {} bytes this reader accepts", first);
    }
    return {};
}

std::string GltfSplatError::text() const {
    switch (kind) {
        case Kind::NotGlb: return "not a glTF binary";
        case Kind::Json: return "glTF JSON is malformed: " + detail;
        case Kind::NoPrimitive: return "glTF holds no KHR_gaussian_splatting primitive";
        case Kind::Attribute: return "glTF is missing the " + name + " attribute";
        case Kind::ComponentType:
            return fmt::format("glTF accessor uses component type {}, which this reader does not decode", first);
        case Kind::AccessorPastEnd: return fmt::format("glTF accessor {} runs past the binary chunk", first);
        case Kind::TooMany: return fmt::format("glTF declares {} primitives, which exceeds the {} this reader accepts", first, second);
        case Kind::Extension: return "glTF requires " + name + ", which this reader does not implement";
        case Kind::Spz: return spz.text();
    }
    return {};
}

std::string ZipError::text() const {
    switch (kind) {
        case Kind::NotZip: return "not a zip archive";
        case Kind::Member: return "zip member " + name + " does not decompress: " + detail;
        case Kind::Method:
            return fmt::format("zip member {} uses compression method {}, which this build does not read", name, method);
    }
    return {};
}

std::string UsdCrateError::text() const {
    switch (kind) {
        case Kind::NotCrate: return "not a USD crate file";
        case Kind::Version: return fmt::format("unsupported crate version {}.{}.{}", first, second, third);
        case Kind::Truncated: return "the crate file is truncated at its " + name;
        case Kind::MissingSection: return "the crate file's " + name + " section is missing";
        case Kind::Inconsistent: return "the crate file's " + name + " is not consistent with its own tables";
        case Kind::BlockTruncated: return "the " + name + " block is truncated";
        case Kind::BlockBefore: return "the " + name + " block references data before its own start";
        case Kind::BlockExpands:
            return fmt::format("the {} block expands past the {} bytes this reader allows", name, first);
    }
    return {};
}

std::string UsdTextError::text() const {
    switch (kind) {
        case Kind::NotText: return "not a USD text layer";
        case Kind::NotUtf8: return "the layer is not valid UTF-8";
        case Kind::TooDeep: return "the layer nests more than 64 levels deep";
        case Kind::OpenPrim: return "a prim block is not closed";
    }
    return {};
}

std::string UsdSplatError::text() const {
    switch (kind) {
        case Kind::NotUsd: return "not a USD layer";
        case Kind::Crate: return crate.text();
        case Kind::Text: return layer.text();
        case Kind::Package: return "the USD package cannot be opened: " + zip.text();
        case Kind::NoLayer: return "the USD package holds no layer as its first member";
        case Kind::NoPrim: return "the USD layer holds no ParticleField3DGaussianSplat prim";
        case Kind::NoPositions: return prim + " carries no positions";
        case Kind::TooMany: return fmt::format("{} declares {} primitives, which exceeds the {} this reader accepts", prim, first, second);
    }
    return {};
}

std::string RadError::text() const {
    switch (kind) {
        case Kind::TooSmall: return "file is too small to be a .rad";
        case Kind::Version: return fmt::format("unsupported .rad version {}", first);
        case Kind::NotSplat: return ".rad holds " + name + ", which is not a Gaussian splat scene";
        case Kind::HeaderJson: return ".rad header is not readable JSON: " + detail;
        case Kind::ChunkJson: return fmt::format(".rad chunk {} is not readable JSON: {}", first, detail);
        case Kind::ChunkPastEnd: return fmt::format(".rad chunk {} runs past the end of the file", first);
        case Kind::ChunkNodes:
            return fmt::format(".rad chunk {} claims nodes {}..+{} of a scene that declares only {}", first, second, third,
                               fourth);
        case Kind::TooMany: return fmt::format(".rad declares {} primitives, which exceeds the {} this reader accepts", first, second);
        case Kind::Column: return fmt::format(".rad column {} of chunk {} does not decompress: {}", name, first, detail);
        case Kind::Encoding:
            return fmt::format(".rad column {} of chunk {} uses the unsupported encoding {}", name, first, detail);
        case Kind::NoRange:
            return fmt::format(".rad column {} of chunk {} needs a range its header does not give", name, first);
    }
    return {};
}

std::string LichtError::text() const {
    switch (kind) {
        case Kind::TooSmall: return "file is too small to be a .licht project";
        case Kind::Grammar: return fmt::format("unsupported .licht grammar {}.{}", first, second);
        case Kind::NoHead: return ".licht carries no readable head slot, so no generation can be selected";
        case Kind::HeadTarget: return fmt::format(".licht head points at {}, where no commit record stands", first);
        case Kind::CommitTarget: return fmt::format(".licht commit points at {}, where no chapter index stands", first);
        case Kind::ChapterPastEnd: return ".licht chapter " + name + " runs past the end of the file";
        case Kind::ChapterInflate: return ".licht chapter " + name + " does not decompress: " + detail;
        case Kind::SplatVersion:
            return fmt::format("the .licht splat chapter is version {}, which this build does not read", first);
        case Kind::SplatMalformed: return "the .licht splat chapter is malformed: " + detail;
        case Kind::NoScene: return ".licht holds no scene chapter at all";
        case Kind::CheckpointVersion:
            return fmt::format("the .licht checkpoint is version {}, which this build does not read", first);
        case Kind::CheckpointMalformed: return "the .licht checkpoint is malformed: " + detail;
        case Kind::TooMany: return fmt::format(".licht declares {} primitives, which exceeds the {} this reader accepts", first, second);
    }
    return {};
}

std::string PostshotError::text() const {
    switch (kind) {
        case Kind::NotProject: return "file is not a Postshot project";
        case Kind::IndexOutside: return "the Postshot project's index lies outside the file";
        case Kind::IndexMalformed: return "the Postshot project's index is malformed: " + detail;
        case Kind::NoScene: return "the Postshot project holds no scene";
        case Kind::NoSplatModel: return "the Postshot project holds no Gaussian splat model";
        case Kind::AllHidden: return "every splat model in the Postshot project is hidden";
        case Kind::OtherModels: return "the Postshot project holds only " + name + " models, which are not Gaussian splats";
        case Kind::ModelMalformed: return "the Postshot splat model \"" + name + "\" is malformed: " + detail;
        case Kind::TooMany:
            return fmt::format("the Postshot project declares {} splats, more than the {} this reader accepts", first, second);
    }
    return {};
}

std::string SplatLoadError::text() const {
    switch (kind) {
        case Kind::Ply: return ply.text();
        case Kind::SplatFile: return splat_file.text();
        case Kind::Spz: return spz.text();
        case Kind::Sog: return sog.text();
        case Kind::Ksplat: return ksplat.text();
        case Kind::Spx: return spx.text();
        case Kind::Gltf: return gltf.text();
        case Kind::Usd: return usd.text();
        case Kind::Rad: return rad.text();
        case Kind::Licht: return licht.text();
        case Kind::Postshot: return postshot.text();
        case Kind::Read: return "read " + path + ": " + io;
        case Kind::NotScene: return path + " is not a Gaussian splat scene";
        case Kind::VolumetricVideo:
            return path + " is a volumetric video, which needs a timeline this viewer does not have";
        case Kind::NoGaussians: return path + " holds no Gaussians";
        case Kind::Canceled: return "loading " + path + " was canceled";
        case Kind::NoFinitePosition: return "no Gaussian in " + path + " has a finite position";
        case Kind::OnePoint: return "every Gaussian in " + path + " sits at one point";
        case Kind::TooLargeForGpu: return path + " is too large for this GPU: " + gpu_budget.text();
        case Kind::NoMemory: return path + " does not fit in this machine's memory: " + shortfall.text();
    }
    return {};
}

}  // namespace nuvra::video::splat
