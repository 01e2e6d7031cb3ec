// The LibreCAD plugin's entry object: LibreCAD creates it when it starts, and it then owns the bus name
// "Gcad.Application._23" and serves the drawing open in LibreCAD to the editor.
#pragma once

#include "qc_plugininterface.h"

#include <QObject>
#include <QString>

#include <memory>

class ZeltoPlugin : public QObject, public QC_PluginInterface {
    Q_OBJECT
    Q_INTERFACES(QC_PluginInterface)
    Q_PLUGIN_METADATA(IID LC_DocumentInterface_iid FILE "zeltoedit.json")

public:
    ZeltoPlugin();
    ~ZeltoPlugin() override;

    QString name() const override;
    PluginCapabilities getCapabilities() const override;
    // Entered through the plugin's menu item: by the user, who sees whether the editor can reach
    // LibreCAD, or by the plugin itself whenever serving the editor needs the document.
    void execComm(Document_Interface* doc, QWidget* parent, QString cmd) override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
