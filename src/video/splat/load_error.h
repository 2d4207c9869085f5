// Why a Gaussian-splat scene could not be read or opened: SplatLoadError and the per-format
// failures it carries. Each family is a kind with what it carries and its display text
// (`text()`, a carried failure printed in place, no prefix of its own). The readers return them;
// the opening flow carries SplatLoadError inside its load failure and picks the notice from the
// kinds. Where a text names a limit "this reader accepts", the limit is the reader's own ceiling,
// printed as a number. Plain values; any thread.
//
// Fields: most families carry up to two texts (`name`, `detail`) and up to four numbers
// (`first` ... `fourth`); each kind's comment shows which, in message order.
#pragma once

#include <cstdint>
#include <string>

namespace nuvra::video::splat {

// "needs {megabytes} MB of memory the system could not provide"
struct MemoryShortfall {
    std::uint64_t megabytes = 0;
    std::string text() const;
};

struct GpuBudgetError {
    enum class Kind : std::uint8_t {
        TooMany,     // "scene has {count} Gaussians, this GPU can hold {limit}"
        TooLarge,    // "scene needs {needed} MB of video memory without harmonics, this GPU has {free} MB free"
    };
    Kind kind = Kind::TooMany;
    std::uint64_t first = 0, second = 0;
    std::string text() const;
};

struct PlyError {
    enum class Kind : std::uint8_t {
        NotPly,            // "not a PLY file"
        NoEndHeader,       // "PLY header has no end_header line"
        Format,            // "unsupported PLY format: {name}"
        RanOut,            // "PLY body ran out of values after {first} of {second} vertices"
        NotANumber,        // "PLY body holds a value that is not a number: {name}"
        HeaderLine,        // "malformed PLY header line: {name}"
        PropertyType,      // "unknown PLY property type: {name}"
        NoVertex,          // "PLY has no vertex element"
        MissingProperty,   // "PLY vertex element is missing the {name} property"
        PointCloud,        // "PLY holds a plain point cloud, not trained Gaussians"
        NoRanges,          // "this PLY stores quantized values with no ranges to decode them by"
        Chunks,            // "compressed PLY declares {first} chunks for {second} vertices, expected {third}"
        TooManyVertices,   // "PLY declares {first} vertices, which exceeds the {second} this reader accepts"
        BodyEnded,         // "PLY body ended after {first} of {second} vertices"
        TooManyRows,       // "PLY element {name} declares {first} rows, more than any file can hold"
        ListProperty,      // "PLY element {name} uses a list property, which this reader cannot stride over"
        OutOfMemory,       // "PLY does not fit in this machine's memory: {shortfall}"
    };
    Kind kind = Kind::NotPly;
    std::string name;
    std::uint64_t first = 0, second = 0, third = 0;
    MemoryShortfall shortfall;
    std::string text() const;
};

struct SplatFileError {
    enum class Kind : std::uint8_t {
        Length,    // ".splat length {first} is not a multiple of the 32-byte record"
        TooMany,   // ".splat holds {first} records, which exceeds the {second} this reader accepts"
    };
    Kind kind = Kind::Length;
    std::uint64_t first = 0, second = 0;
    std::string text() const;
};

struct SpzError {
    enum class Kind : std::uint8_t {
        NotSpz,       // "not an .spz file"
        Version,      // "unsupported .spz version {first}"
        TooMany,      // ".spz declares {first} points, which exceeds the {second} this reader accepts"
        ShortBlock,   // ".spz {name} block is short: {first} of {second} bytes"
        Decompress,   // "decompress {name}: {detail}"
        Payload,      // ".spz declares a {first}-byte payload, above the {second}-byte ceiling"
    };
    Kind kind = Kind::NotSpz;
    std::string name, detail;
    std::uint64_t first = 0, second = 0;
    std::string text() const;
};

struct SogError {
    enum class Kind : std::uint8_t {
        Read,          // "read {name}: {detail}"
        MetaJson,      // "SOG meta.json is not valid JSON: {detail}"
        Missing,       // "SOG bundle is missing {name}"
        TooMany,       // "SOG declares {first} primitives, which exceeds the {second} this reader accepts"
        Plane,         // "SOG {name} plane could not be decoded: {detail}"
        PlaneTexels,   // "SOG {name} plane holds {first} texels for {second} primitives"
        NotSog,        // "not a SOG bundle"
        Compression,   // "SOG bundle entry {name} uses compression method {first}, which this reader cannot inflate"
    };
    Kind kind = Kind::NotSog;
    std::string name, detail;
    std::uint64_t first = 0, second = 0;
    std::string text() const;
};

struct KsplatError {
    enum class Kind : std::uint8_t {
        TooSmall,       // "file is too small to be a .ksplat"
        Version,        // "unsupported .ksplat version {first}.{second}"
        Compression,    // "unsupported .ksplat compression mode {first}"
        TooMany,        // ".ksplat declares {first} primitives, which exceeds the {second} this reader accepts"
        SectionPastEnd, // ".ksplat section {first} runs past the end of the file"
        SectionRoom,    // ".ksplat section {first} declares {second} primitives in room for {third}"
        CountMismatch,  // ".ksplat produced {first} primitives where the header declared {second}"
    };
    Kind kind = Kind::TooSmall;
    std::uint64_t first = 0, second = 0, third = 0;
    std::string text() const;
};

struct SpxError {
    enum class Kind : std::uint8_t {
        NotSpx,          // "not an .spx file"
        Version,         // "unsupported .spx version {first}"
        TooMany,         // ".spx declares {first} primitives, which exceeds the {second} this reader accepts"
        BlockFormat,     // ".spx block format {first} is not one this reader decodes"
        Decompress,      // "decompress .spx block: {detail}"
        ShortBlock,      // ".spx block is shorter than its {first} primitives need"
        WebpPlane,       // ".spx WebP plane could not be decoded: {detail}"
        WebpTooLarge,    // ".spx block holds WebP images of more than the {first} bytes this reader accepts"
    };
    Kind kind = Kind::NotSpx;
    std::string detail;
    std::uint64_t first = 0, second = 0;
    std::string text() const;
};

struct GltfSplatError {
    enum class Kind : std::uint8_t {
        NotGlb,          // "not a glTF binary"
        Json,            // "glTF JSON is malformed: {detail}"
        NoPrimitive,     // "glTF holds no KHR_gaussian_splatting primitive"
        Attribute,       // "glTF is missing the {name} attribute"
        ComponentType,   // "glTF accessor uses component type {first}, which this reader does not decode"
        AccessorPastEnd, // "glTF accessor {first} runs past the binary chunk"
        TooMany,         // "glTF declares {first} primitives, which exceeds the {second} this reader accepts"
        Extension,       // "glTF requires {name}, which this reader does not implement"
        Spz,             // the carried SpzError
    };
    Kind kind = Kind::NotGlb;
    std::string name, detail;
    std::uint64_t first = 0, second = 0;
    SpzError spz;
    std::string text() const;
};

struct ZipError {
    enum class Kind : std::uint8_t {
        NotZip,        // "not a zip archive"
        Member,        // "zip member {name} does not decompress: {detail}"
        Method,        // "zip member {name} uses compression method {method}, which this build does not read"
    };
    Kind kind = Kind::NotZip;
    std::string name, detail;
    std::uint64_t method = 0;
    std::string text() const;
};

struct UsdCrateError {
    enum class Kind : std::uint8_t {
        NotCrate,        // "not a USD crate file"
        Version,         // "unsupported crate version {first}.{second}.{third}"
        Truncated,       // "the crate file is truncated at its {name}"
        MissingSection,  // "the crate file's {name} section is missing"
        Inconsistent,    // "the crate file's {name} is not consistent with its own tables"
        BlockTruncated,  // "the {name} block is truncated"
        BlockBefore,     // "the {name} block references data before its own start"
        BlockExpands,    // "the {name} block expands past the {first} bytes this reader allows"
    };
    Kind kind = Kind::NotCrate;
    std::string name;
    std::uint64_t first = 0, second = 0, third = 0;
    std::string text() const;
};

struct UsdTextError {
    enum class Kind : std::uint8_t {
        NotText,     // "not a USD text layer"
        NotUtf8,     // "the layer is not valid UTF-8"
        TooDeep,     // "the layer nests more than 64 levels deep"
        OpenPrim,    // "a prim block is not closed"
    };
    Kind kind = Kind::NotText;
    std::string text() const;
};

struct UsdSplatError {
    enum class Kind : std::uint8_t {
        NotUsd,        // "not a USD layer"
        Crate,         // the carried UsdCrateError
        Text,          // the carried UsdTextError
        Package,       // "the USD package cannot be opened: {zip error}"
        NoLayer,       // "the USD package holds no layer as its first member"
        NoPrim,        // "the USD layer holds no ParticleField3DGaussianSplat prim"
        NoPositions,   // "{prim} carries no positions"
        TooMany,       // "{prim} declares {first} primitives, which exceeds the {second} this reader accepts"
    };
    Kind kind = Kind::NotUsd;
    UsdCrateError crate;
    UsdTextError layer;
    ZipError zip;
    std::string prim;
    std::uint64_t first = 0, second = 0;
    std::string text() const;
};

struct RadError {
    enum class Kind : std::uint8_t {
        TooSmall,       // "file is too small to be a .rad"
        Version,        // "unsupported .rad version {first}"
        NotSplat,       // ".rad holds {name}, which is not a Gaussian splat scene"
        HeaderJson,     // ".rad header is not readable JSON: {detail}"
        ChunkJson,      // ".rad chunk {first} is not readable JSON: {detail}"
        ChunkPastEnd,   // ".rad chunk {first} runs past the end of the file"
        ChunkNodes,     // ".rad chunk {first} claims nodes {second}..+{third} of a scene that declares only {fourth}"
        TooMany,        // ".rad declares {first} primitives, which exceeds the {second} this reader accepts"
        Column,         // ".rad column {name} of chunk {first} does not decompress: {detail}"
        Encoding,       // ".rad column {name} of chunk {first} uses the unsupported encoding {detail}"
        NoRange,        // ".rad column {name} of chunk {first} needs a range its header does not give"
    };
    Kind kind = Kind::TooSmall;
    std::string name, detail;
    std::uint64_t first = 0, second = 0, third = 0, fourth = 0;
    std::string text() const;
};

struct LichtError {
    enum class Kind : std::uint8_t {
        TooSmall,          // "file is too small to be a .licht project"
        Grammar,           // "unsupported .licht grammar {first}.{second}"
        NoHead,            // ".licht carries no readable head slot, so no generation can be selected"
        HeadTarget,        // ".licht head points at {first}, where no commit record stands"
        CommitTarget,      // ".licht commit points at {first}, where no chapter index stands"
        ChapterPastEnd,    // ".licht chapter {name} runs past the end of the file"
        ChapterInflate,    // ".licht chapter {name} does not decompress: {detail}"
        SplatVersion,      // "the .licht splat chapter is version {first}, which this build does not read"
        SplatMalformed,    // "the .licht splat chapter is malformed: {detail}"
        NoScene,           // ".licht holds no scene chapter at all"
        CheckpointVersion, // "the .licht checkpoint is version {first}, which this build does not read"
        CheckpointMalformed, // "the .licht checkpoint is malformed: {detail}"
        TooMany,           // ".licht declares {first} primitives, which exceeds the {second} this reader accepts"
    };
    Kind kind = Kind::TooSmall;
    std::string name, detail;
    std::uint64_t first = 0, second = 0;
    std::string text() const;
};

struct PostshotError {
    enum class Kind : std::uint8_t {
        NotProject,     // "file is not a Postshot project"
        IndexOutside,   // "the Postshot project's index lies outside the file"
        IndexMalformed, // "the Postshot project's index is malformed: {detail}"
        NoScene,        // "the Postshot project holds no scene"
        NoSplatModel,   // "the Postshot project holds no Gaussian splat model"
        AllHidden,      // "every splat model in the Postshot project is hidden"
        OtherModels,    // "the Postshot project holds only {name} models, which are not Gaussian splats"
        ModelMalformed, // "the Postshot splat model \"{name}\" is malformed: {detail}"
        TooMany,        // "the Postshot project declares {first} splats, more than the {second} this reader accepts"
    };
    Kind kind = Kind::NotProject;
    std::string name, detail;
    std::uint64_t first = 0, second = 0;
    std::string text() const;
};

struct SplatLoadError {
    enum class Kind : std::uint8_t {
        Ply, SplatFile, Spz, Sog, Ksplat, Spx, Gltf, Usd, Rad, Licht, Postshot,  // the carried failure
        Read,             // "read {path}: {I/O error}"
        NotScene,         // "{path} is not a Gaussian splat scene"
        VolumetricVideo,  // "{path} is a volumetric video, which needs a timeline this viewer does not have"
        NoGaussians,      // "{path} holds no Gaussians"
        Canceled,         // "loading {path} was canceled"
        NoFinitePosition, // "no Gaussian in {path} has a finite position"
        OnePoint,         // "every Gaussian in {path} sits at one point"
        TooLargeForGpu,   // "{path} is too large for this GPU: {GpuBudgetError}"
        NoMemory,         // "{path} does not fit in this machine's memory: {MemoryShortfall}"
    };
    Kind kind = Kind::NotScene;
    std::string path;  // in its display form
    std::string io;    // Read: the system's text
    PlyError ply;
    SplatFileError splat_file;
    SpzError spz;
    SogError sog;
    KsplatError ksplat;
    SpxError spx;
    GltfSplatError gltf;
    UsdSplatError usd;
    RadError rad;
    LichtError licht;
    PostshotError postshot;
    GpuBudgetError gpu_budget;
    MemoryShortfall shortfall;
    std::string text() const;
};

}  // namespace nuvra::video::splat
