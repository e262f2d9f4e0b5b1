#pragma once

#include <QByteArray>
#include <QtGlobal>

// The SWF file format's numbers in one place: tag codes, AVM1 action codes and the ABC
// (ActionScript 3 bytecode) kinds and operations, for the writers and the reader alike.
namespace Swf {

// Tag codes (a tag's head holds code << 6 | short length).
namespace Tag {
enum : quint16 {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    SetBackgroundColor = 9,
    DefineButton = 7,
    DoAction = 12,
    DefineSound = 14,
    StartSound = 15,
    DefineButtonSound = 17,
    SoundStreamHead = 18,
    SoundStreamBlock = 19,
    Protect = 24,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineButton2 = 34,
    DefineBitsLossless2 = 36,
    DefineEditText = 37,
    DefineSprite = 39,
    ProductInfo = 41,
    SoundStreamHead2 = 45,
    DefineFont2 = 48,
    ImportAssets = 57,
    EnableDebugger = 58,
    DoInitAction = 59,
    DefineVideoStream = 60,
    VideoFrame = 61,
    DebugId = 63,
    EnableDebugger2 = 64,
    ScriptLimits = 65,
    FileAttributes = 69,
    PlaceObject3 = 70,
    ImportAssets2 = 71,
    DoAbc = 72,
    Metadata = 77,
    DoAbc2 = 82,
    DefineSceneAndFrameLabelData = 86,
    StartSound2 = 89,
};
} // namespace Tag

// FileAttributes' flags.
namespace FileAttribute {
enum : quint8 {
    ActionScript3 = 0x08,
};
} // namespace FileAttribute

// AVM1 action codes; those from 0x80 on carry a length and a payload.
namespace Op {
enum : quint8 {
    End = 0x00,
    NextFrame = 0x04,
    Play = 0x06,
    Stop = 0x07,
    Subtract = 0x0b,
    Multiply = 0x0c,
    Not = 0x12,
    StringLength = 0x14,
    Pop = 0x17,
    ToInteger = 0x18,
    GetVariable = 0x1c,
    SetVariable = 0x1d,
    StringAdd = 0x21,
    Trace = 0x26,
    GetTime = 0x34,
    Delete = 0x3a,
    DefineLocal = 0x3c,
    CallFunction = 0x3d,
    Return = 0x3e,
    NewObject = 0x40,
    DefineLocal2 = 0x41,
    InitArray = 0x42,
    InitObject = 0x43,
    TypeOf = 0x44,
    Add2 = 0x47,
    Less2 = 0x48,
    Equals2 = 0x49,
    PushDuplicate = 0x4c,
    GetMember = 0x4e,
    SetMember = 0x4f,
    Increment = 0x50,
    Decrement = 0x51,
    CallMethod = 0x52,
    NewMethod = 0x53,
    InstanceOf = 0x54,
    Enumerate2 = 0x55,
    StrictEquals = 0x66,
    GotoFrame = 0x81,
    GetUrl = 0x83,
    StoreRegister = 0x87,
    Push = 0x96,
    Jump = 0x99,
    GetUrl2 = 0x9a,
    DefineFunction = 0x9b,
    DefineFunction2 = 0x8e,
    If = 0x9d,
};
} // namespace Op

// Push's value types.
namespace PushType {
enum : quint8 {
    String = 0x00,
    Float = 0x01,
    Null = 0x02,
    Undefined = 0x03,
    Register = 0x04,
    Boolean = 0x05,
    Double = 0x06,
    Integer = 0x07,
    Constant8 = 0x08,
    Constant16 = 0x09,
};
} // namespace PushType

} // namespace Swf

namespace Abc {

// Variable-length unsigned integer, as every count and index in a block is written.
inline void appendU30(QByteArray &out, quint32 value)
{
    do {
        quint8 byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
}

namespace Ns {
enum : quint8 {
    Private = 0x05,
    Package = 0x16,
};
} // namespace Ns

// The kinds of a multiname (a name in the constant pool).
namespace Name {
enum : quint8 {
    QName = 0x07,
    Multiname = 0x09,
    QNameA = 0x0d,
    MultinameA = 0x0e,
    RTQName = 0x0f,
    RTQNameA = 0x10,
    RTQNameL = 0x11,
    RTQNameLA = 0x12,
    MultinameL = 0x1b,
    MultinameLA = 0x1c,
    TypeName = 0x1d,
};
} // namespace Name

namespace Trait {
enum : quint8 {
    Slot = 0,
    Method = 1,
    Getter = 2,
    Class = 4,
};
} // namespace Trait

// ABC operation codes.
namespace Op {
enum : quint8 {
    Throw = 0x03,
    Label = 0x09,
    Jump = 0x10,
    IfTrue = 0x11,
    IfFalse = 0x12,
    IfEq = 0x13,
    IfNe = 0x14,
    IfStrictEq = 0x19,
    IfStrictNe = 0x1a,
    PopScope = 0x1d,
    NextName = 0x1e,
    NextValue = 0x23,
    PushNull = 0x20,
    PushUndefined = 0x21,
    PushByte = 0x24,
    PushShort = 0x25,
    PushTrue = 0x26,
    PushFalse = 0x27,
    Pop = 0x29,
    Dup = 0x2a,
    Swap = 0x2b,
    PushString = 0x2c,
    PushScope = 0x30,
    HasNext2 = 0x32,
    ConstructSuper = 0x49,
    ConstructProp = 0x4a,
    CallProperty = 0x46,
    ReturnVoid = 0x47,
    ReturnValue = 0x48,
    CallPropVoid = 0x4f,
    NewObject = 0x55,
    NewArray = 0x56,
    NewClass = 0x58,
    FindPropStrict = 0x5d,
    GetLex = 0x60,
    SetProperty = 0x61,
    GetLocal = 0x62,
    SetLocal = 0x63,
    GetScopeObject = 0x65,
    GetProperty = 0x66,
    InitProperty = 0x68,
    DeleteProperty = 0x6a,
    ConvertString = 0x70,
    Add = 0xa0,
    Multiply = 0xa2,
    IfGreaterThan = 0x17,
    Increment = 0x91,
    Decrement = 0x93,
    TypeOf = 0x95,
    Not = 0x96,
    LessThan = 0xad,
    IsTypeLate = 0xb3,
    GetLocal0 = 0xd0,
};
} // namespace Op

} // namespace Abc
