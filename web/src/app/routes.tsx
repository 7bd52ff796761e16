// The route table.
import type { ReactNode } from 'react';
import { Route, Routes } from 'react-router';

import { Accounts } from '../features/accounts/Accounts';
import { CustomerDetail } from '../features/customers/CustomerDetail';
import { NewCustomer } from '../features/customers/NewCustomer';
import { Dashboard } from '../features/dashboard/Dashboard';
import { Expenses } from '../features/expenses/Expenses';
import { AppLayout } from '../features/layout/AppLayout';
import { Login } from '../features/login/Login';
import { Pos } from '../features/pos/Pos';
import { Products } from '../features/products/Products';
import { PurchaseDetail } from '../features/purchases/PurchaseDetail';
import { PurchaseForm } from '../features/purchases/PurchaseForm';
import { Purchases } from '../features/purchases/Purchases';
import { Reports } from '../features/reports/Reports';
import { Sales } from '../features/sales/Sales';
import { Settings } from '../features/settings/Settings';
import { SupplierDetail } from '../features/suppliers/SupplierDetail';
import { SuppliersList } from '../features/suppliers/SuppliersList';
import { Warehouse } from '../features/warehouse/Warehouse';
import { Fallback, PermissionGate, RequireAuth, RoleGate } from './gates';

// A screen for the staff roles only; any other role lands on the point of sale.
const staff = (screen: ReactNode) => <RoleGate>{screen}</RoleGate>;

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<Login />} />
      <Route
        element={
          <RequireAuth>
            <AppLayout />
          </RequireAuth>
        }
      >
        <Route path="/dashboard" element={<Dashboard />} />
        <Route path="/products" element={staff(<Products />)} />
        <Route path="/purchases" element={staff(<Purchases suppliersTab={<SuppliersList />} />)} />
        <Route path="/purchases/new" element={staff(<PurchaseForm />)} />
        <Route path="/purchases/:id/edit" element={staff(<PurchaseForm />)} />
        <Route path="/purchases/:id" element={staff(<PurchaseDetail />)} />
        <Route path="/pos" element={<Pos />} />
        <Route path="/expenses" element={staff(<Expenses />)} />
        <Route path="/accounts" element={staff(<Accounts />)} />
        <Route path="/customers/new" element={staff(<NewCustomer />)} />
        <Route path="/customers/:id" element={staff(<CustomerDetail />)} />
        <Route path="/suppliers/:id" element={staff(<SupplierDetail />)} />
        <Route path="/reports" element={staff(<Reports />)} />
        <Route path="/warehouse" element={staff(<Warehouse />)} />
        <Route path="/sales" element={staff(<Sales />)} />
        <Route
          path="/settings"
          element={
            <PermissionGate permission="settings">
              <Settings />
            </PermissionGate>
          }
        />
      </Route>
      <Route path="*" element={<Fallback />} />
    </Routes>
  );
}
