import type { WidgetDefinition } from '../widgets'
import { LoginPage } from '../pages'

// The login page as a tab, for a layout that names it.
export const loginWidgets: readonly WidgetDefinition[] = [{ id: 'auth', component: LoginPage }]
