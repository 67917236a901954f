import { AllCommunityModule, ModuleRegistry } from 'ag-grid-community'

let registered = false

/** Registers the grid's community modules; later calls do nothing. */
export function registerGridModules(): void {
  if (registered) return
  ModuleRegistry.registerModules([AllCommunityModule])
  registered = true
}
