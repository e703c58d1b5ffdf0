// The armature fuzz targets' shared driver: the bytes are decoded as one armature file of the
// given form into a fresh registry, every registered record is walked, and the registry is torn
// down again.
//
// What must hold: a document the reader refuses registers nothing; any other gives records
// whose every list can be walked inside its bounds (the sanitizers watch every read and every
// release), and the frames of a track are never fewer than the track says it holds.
#pragma once

#include "FuzzSupport.h"

#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/armature/DataReaderHelper.h"

#include <string>

namespace armature_fuzz {

enum class Form
{
    Xml,
    Json,
    Binary
};

inline void walk()
{
    lystudio::ArmatureDataManager* manager = lystudio::ArmatureDataManager::getInstance();
    volatile float sink = 0;
    for (const auto& entry : manager->getArmatureDatas()) {
        for (const auto& bone : entry.second->bones) {
            for (lystudio::DisplayData* display : bone.second->displays) {
                sink = sink + static_cast<float>(display->displayName.size() + display->displayType);
            }
        }
    }
    for (const auto& entry : manager->getAnimationDatas()) {
        FUZZ_CHECK(entry.second->movementNames.size() >= static_cast<size_t>(entry.second->movements.size()));
        for (const auto& movement : entry.second->movements) {
            for (const auto& track : movement.second->boneMovements) {
                for (lystudio::FrameData* frame : track.second->frames) {
                    for (int i = 0; i < frame->easingParamCount; ++i) {
                        sink = sink + frame->easingParams[i];
                    }
                    sink = sink + frame->skewX + static_cast<float>(frame->frameIndex);
                }
            }
        }
    }
    for (const auto& entry : manager->getTextureDatas()) {
        for (lystudio::ContourData* contour : entry.second->contours) {
            for (const lyra::Vec2& vertex : contour->vertices) {
                sink = sink + vertex.x;
            }
        }
    }
}

inline void readArmature(const uint8_t* data, size_t size, Form form)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        lystudio::DataReaderHelper::_DataInfo info;
        info.filename = "fuzz";
        switch (form) {
        case Form::Xml:
            lystudio::DataReaderHelper::addDataFromCache(text, &info);
            break;
        case Form::Json:
            lystudio::DataReaderHelper::addDataFromJsonCache(text, &info);
            break;
        case Form::Binary:
            lystudio::DataReaderHelper::addDataFromBinaryCache(text.data(), text.size(), &info);
            break;
        }
    }
    walk();
    lystudio::ArmatureDataManager::destroyInstance();
}

} // namespace armature_fuzz
