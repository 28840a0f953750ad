// The SketchUp component's classes and interfaces, as the filer calls them.
// The component is not ours: these are its identities and the order of its
// interfaces' slots, which any library that plays it must keep. Each
// interface is dual; its own methods follow IDispatch's seven slots.
#pragma once

#include "platform/com/automation.h"

#include <cstdint>

// {00470CA1-83DD-4ACC-A804-685CC58CD530}
inline constexpr CLSID CLSID_QvSkpModelReader = {
    0x00470CA1, 0x83DD, 0x4ACC, {0xA8, 0x04, 0x68, 0x5C, 0xC5, 0x8C, 0xD5, 0x30}};
// {646CC602-63F3-46FB-A34B-AF6708EF7259}
inline constexpr IID IID_IQvSkpModelReader = {
    0x646CC602, 0x63F3, 0x46FB, {0xA3, 0x4B, 0xAF, 0x67, 0x08, 0xEF, 0x72, 0x59}};
// {D2A374E2-BE0A-4146-A6E2-D4205B002C7F}
inline constexpr CLSID CLSID_QvSkpCollectionBuilder = {
    0xD2A374E2, 0xBE0A, 0x4146, {0xA6, 0xE2, 0xD4, 0x20, 0x5B, 0x00, 0x2C, 0x7F}};
// {CEE0A09F-94AF-4DE8-85CB-4C8EB17E4EC1}
inline constexpr IID IID_IQvSkpCollectionBuilder = {
    0xCEE0A09F, 0x94AF, 0x4DE8, {0x85, 0xCB, 0x4C, 0x8E, 0xB1, 0x7E, 0x4E, 0xC1}};
// {15AD1FC8-C8D3-4DA4-B7C7-4E1B6DDDBC89}
inline constexpr CLSID CLSID_QvSkpModelWriter = {
    0x15AD1FC8, 0xC8D3, 0x4DA4, {0xB7, 0xC7, 0x4E, 0x1B, 0x6D, 0xDD, 0xBC, 0x89}};
// {98219310-539E-4B2A-9FD8-99BD3B5FEEB1}
inline constexpr IID IID_IQvSkpModelWriter = {
    0x98219310, 0x539E, 0x4B2A, {0x9F, 0xD8, 0x99, 0xBD, 0x3B, 0x5F, 0xEE, 0xB1}};
// {7F6E7B70-9601-409E-8B62-EB6E0C218864}
inline constexpr IID IID_IQvSkpTriangles = {
    0x7F6E7B70, 0x9601, 0x409E, {0x8B, 0x62, 0xEB, 0x6E, 0x0C, 0x21, 0x88, 0x64}};
// {EEFF4AE5-9260-48EE-90AD-7809BEE4863D}
inline constexpr IID IID_IQvSkpTriangle = {
    0xEEFF4AE5, 0x9260, 0x48EE, {0x90, 0xAD, 0x78, 0x09, 0xBE, 0xE4, 0x86, 0x3D}};

class IQvSkpModelReader : public IDispatch {
public:
    // 1: the model's triangle collection.
    virtual HRESULT Load(BSTR path, VARIANT* model) = 0;

protected:
    ~IQvSkpModelReader() = default;
};

class IQvSkpCollectionBuilder : public IDispatch {
public:
    // 1: a collection of that many triangles, to be filled in.
    virtual HRESULT Create(std::int32_t count, VARIANT* collection) = 0;

protected:
    ~IQvSkpCollectionBuilder() = default;
};

class IQvSkpModelWriter : public IDispatch {
public:
    // 1: saves the collection as a model file.
    virtual HRESULT Save(BSTR path, VARIANT collection) = 0;

protected:
    ~IQvSkpModelWriter() = default;
};

class IQvSkpTriangles : public IDispatch {
public:
    // 1: an enumerator of the triangles (the filer does not call it).
    virtual HRESULT NewEnum(IUnknown** enumerator) = 0;
    // 2: the triangle at index, counted from 1.
    virtual HRESULT Item(std::int32_t index, VARIANT* triangle) = 0;
    // 3
    virtual HRESULT Count(std::int32_t* count) = 0;

protected:
    ~IQvSkpTriangles() = default;
};

class IQvSkpTriangle : public IDispatch {
public:
    virtual HRESULT GetVertex1(float* x, float* y, float* z) = 0; // 1
    virtual HRESULT SetVertex1(float x, float y, float z) = 0;    // 2
    virtual HRESULT GetVertex2(float* x, float* y, float* z) = 0; // 3
    virtual HRESULT SetVertex2(float x, float y, float z) = 0;    // 4
    virtual HRESULT GetVertex3(float* x, float* y, float* z) = 0; // 5
    virtual HRESULT SetVertex3(float x, float y, float z) = 0;    // 6

protected:
    ~IQvSkpTriangle() = default;
};
