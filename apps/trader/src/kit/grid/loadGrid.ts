import type { Component } from 'vue'

let pending: Promise<Component> | undefined

/** Loads the grid library once, with the first table shown rather than with the page. */
export function loadGrid(): Promise<Component> {
  pending ??= Promise.all([
    import('ag-grid-vue3'),
    import('./gridModules'),
    import('ag-grid-community/styles/ag-grid.css'),
    import('ag-grid-community/styles/ag-theme-quartz.css'),
  ]).then(
    ([{ AgGridVue }, { registerGridModules }]) => {
      registerGridModules()
      return AgGridVue as Component
    },
    (e: unknown) => {
      // A chunk that failed to arrive may arrive on the next table.
      pending = undefined
      throw e
    },
  )
  return pending
}
