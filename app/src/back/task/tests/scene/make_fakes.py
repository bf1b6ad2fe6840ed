#!/usr/bin/env python3
# Writes FakeManagers.h from the scene library's manager interfaces:
#   python3 make_fakes.py > FakeManagers.h
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', '..', '..')
INC = os.path.join(ROOT, 'graph', 'include', 'graph')

def methods(path, cls):
    # The pure virtual operations of the interface class only.
    s=open(path).read()
    i=s.index('class '+cls+' {'); s=s[i:s.index('};',i)]
    out=[]
    for m in re.finditer(r'virtual\s+([^;{]*?)\s*=\s*0\s*;', s, re.S):
        decl=' '.join(m.group(1).split())
        if decl.startswith('~'): continue
        out.append(decl)
    return out
intlike={'int','float','RenderMode','UpdateType','PrintableType','ProjectionMode','DraggingMode','uint64_t','unsigned','HighlightType'}
special={
 'getPickedModel':'return pickedModels;',
 'getModels':'return models;',
 'getHoleModels':'return holeModels;',
 'getFontModels':'return fontModels;',
 'getSupprotedMeshExt':'return meshExt;',
 'getSupportedSlcExt':'return slcExt;',
 'getSupprotedDlpExt':'return dlpExt;',
 'getLastModelFile':'return lastModelFile;',
 'collisionModelInfos':'infos = collisionInfos;',
 'lastLoadNote':'return loadNote;',
 'lastRepairReason':'return RepairReason::None;',
}
def gen(cls, base, path):
    lines=[f'class {cls} : public {base} {{','public:','    FakeLog* log = nullptr;','    std::map<std::string, long> ret;','    long rv(const char* n) { logCall(log, n); auto it = ret.find(n); return it == ret.end() ? 0 : it->second; }']
    for d in methods(path, base):
        m=re.match(r'(.*?)(\w+)\s*\((.*)\)\s*(const)?$', d, re.S)
        rtype,name,args,const=m.group(1).strip(),m.group(2),m.group(3),m.group(4)
        sig=f'    {rtype} {name}({args}){" const" if const else ""} override'
        body=''
        if const:
            body = 'return {};' if rtype!='void' else ''
            if rtype=='bool': body='return false;'
            if name in special: body=special[name]
            lines.append(sig+' { '+body+' }'); continue
        call=f'long v = rv("{name}");'
        if name in ('pointPick','rectanglePick','pointPickEraser','pickModels','pickAll','pointPickModel'):
            call+=f' update = UpdateType(ret["{name}.kind"]);'
        if name=='isModelInFrame' and 'models' in args:
            call+=' atCenter = ret["isModelInFrame.centred"] != 0;'
        if name=='loadModel':
            call+=' models = loadedModels;'
        if name in special:
            body=special[name]
            lines.append(sig+' { '+call+' '+body+' }'); continue
        b=rtype.split('::')[-1]
        if rtype=='void': ret=''
        elif rtype=='bool': ret='return v != 0;'
        elif b in intlike or rtype in intlike: ret=f'return static_cast<{rtype}>(v);'
        else: ret='return {};'
        lines.append(sig+' { '+call+' (void)v; '+ret+' }')
    lines.append('};')
    return '\n'.join(lines)
hdr='''#pragma once
// Recording stand-ins of the scene library's managers: every call appends
// its name to the shared log; results come from the ret table (0 / false /
// empty unless set). Generated from the interfaces; regenerate when they
// change.
#include "graph/EditManager.h"
#include "graph/Model.h"
#include "graph/MaterialManager.h"
#include "graph/ModelManager.h"
#include "graph/PublicFunc.h"
#include "graph/SceneManager.h"
#include "graph/SvgModel.h"

#include <QImage>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using FakeLog = std::vector<std::string>;

// The task thread and the GUI thread both call the fakes, so the shared log
// takes one entry at a time.
inline void logCall(FakeLog* log, const char* name)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (log)
        log->push_back(name);
}

namespace graph {
'''
OUT = [hdr]
OUT.append(gen('FakeSceneManager', 'SceneManager', os.path.join(INC, 'SceneManager.h')).replace(
    '    std::map<std::string, long> ret;',
    '    std::map<std::string, long> ret;\n    std::vector<std::shared_ptr<Model>> pickedModels;\n'
    '    std::vector<CollisionInfo> collisionInfos;'))
OUT.append(gen('FakeModelManager', 'ModelManager', os.path.join(INC, 'ModelManager.h')).replace(
    '    std::map<std::string, long> ret;',
    '    std::map<std::string, long> ret;\n    ModelList models, holeModels, fontModels, loadedModels;\n'
    '    QStringList meshExt{"stl", "obj", "3mf"}, slcExt{"slc"}, dlpExt{"svgx"};\n    QString lastModelFile;\n'
    '    QStringList loadedPaths;\n    bool savedWithSupports = false;\n    LoadNote loadNote;\n'
    '    // When set, saveMesh writes through it (a real writer) instead of only recording.\n'
    '    std::function<int(const QString&, ProgressCallback, void*)> writeMesh;'))
OUT.append(gen('FakeMaterialManager', 'MaterialManager', os.path.join(INC, 'MaterialManager.h')))
OUT.append(gen('FakeEditManager', 'EditManager', os.path.join(INC, 'EditManager.h')))
OUT.append('}  // namespace graph')
text = '\n'.join(OUT)

# Hand-written bodies: per-path load results, thumbnails of the asked size,
# the support flag of a mesh save.
BODIES = {
    '{ long v = rv("loadModel"); models = loadedModels; (void)v; return static_cast<int>(v); }': """{
        long v = rv("loadModel");
        loadedPaths << path;
        auto f = ret.find(("loadModel:" + path).toStdString());
        if (f != ret.end())
            v = f->second;
        if (v == 0)
            models = loadedModels;
        return static_cast<int>(v);
    }""",
    '{ long v = rv("getModelImage"); (void)v; return v != 0; }': """{
        rv("getModelImage");
        image = QImage(width, height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        return true;
    }""",
}
for old, new in BODIES.items():
    assert old in text, old
    text = text.replace(old, new)
SAVE = ('int saveMesh(QString path, ModelList models, bool withSupports, bool binary, ProgressCallback callback, '
        'void* user) override { long v = rv("saveMesh"); (void)v; return static_cast<int>(v); }')
assert SAVE in text
text = text.replace(SAVE, """int saveMesh(QString path, ModelList models, bool withSupports, bool binary, ProgressCallback callback, void* user) override
    {
        savedWithSupports = withSupports;
        const long v = rv("saveMesh");
        return writeMesh ? writeMesh(path, callback, user) : static_cast<int>(v);
    }""")
print(text)
