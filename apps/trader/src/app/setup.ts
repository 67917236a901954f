import { setTabCloser, setTabOpener, setWidgetLookup } from '@/core'
import { setUpWorkspace, useLayoutStore } from '@/workspace'
import { findWidgetDescriptor, widgetCatalog, widgetRegistry } from './widgets'
import { windowPorts } from './ports'

// The workspace gets the features' widgets and its ports before any of its pages
// is drawn, and features find widgets by id.
setUpWorkspace({ widgets: widgetRegistry, catalog: widgetCatalog, ports: windowPorts })
setWidgetLookup(findWidgetDescriptor)
// Called while a screen runs, so the page's store exists by then.
setTabOpener((panelId, tab, allowMultiple, matches) => useLayoutStore().openTab(panelId, tab, allowMultiple, matches))
setTabCloser((matches) => {
  const layout = useLayoutStore()
  for (const tab of layout.allTabs.filter(matches)) layout.closeTab(tab.id)
})
